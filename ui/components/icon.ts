// Draws a lucide icon from its data. The page asks of an icon only its size, colour, classes and
// perhaps an accessible name; lucide's own drawing also reads a context and stroke options the
// page never sets, which the first screen would carry for nothing. Icons reach this through the
// build (vite.config.ts), so their modules stay lucide's.
import { h, type JSX } from 'preact';

interface IconData {
  name: string;
  node: [string, Record<string, string>][];
  aliases?: string[];
}

type IconProps = JSX.SVGAttributes<SVGSVGElement> & { size?: number | string; color?: string };

/** Without an accessible name of its own an icon is decoration, hidden from assistive technology. */
function named(props: object): boolean {
  return Object.keys(props).some((key) => key.startsWith('aria-') || key === 'role' || key === 'title');
}

export default function createIcon({ name, node, aliases = [] }: IconData) {
  const names = ['lucide', ...[name, ...aliases].map((n) => `lucide-${n}`)].join(' ');
  return ({ size = 24, color = 'currentColor', class: classes, children, ...rest }: IconProps) =>
    h(
      'svg',
      {
        xmlns: 'http://www.w3.org/2000/svg',
        width: size,
        height: size,
        viewBox: '0 0 24 24',
        fill: 'none',
        stroke: color,
        'stroke-width': 2,
        'stroke-linecap': 'round',
        'stroke-linejoin': 'round',
        class: classes ? `${names} ${String(classes)}` : names,
        'aria-hidden': children || named(rest) ? undefined : 'true',
        ...rest,
      },
      node.map(([tag, attrs]) => h(tag, attrs)),
      children,
    );
}
