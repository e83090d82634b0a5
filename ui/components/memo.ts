// A component drawn again only when a prop changes (compared one by one), like React's memo.
// preact/compat has one, but loading compat rewrites how the whole page's fields are heard:
// onChange of a text field becomes onInput, onFocus becomes focusin.
import { createElement, type FunctionComponent } from 'preact';

function sameProps(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  for (const k in x) if (!(k in y) || x[k] !== y[k]) return false;
  for (const k in y) if (!(k in x)) return false;
  return true;
}

export function memo<P extends object>(inner: FunctionComponent<P>): FunctionComponent<P> {
  // The inner component is drawn as a child, so that its hooks stay its own.
  function Memo(this: { props: P; shouldComponentUpdate?: (next: P) => boolean }, props: P) {
    this.shouldComponentUpdate = (next) => !sameProps(this.props, next);
    return createElement(inner, props);
  }
  Memo.displayName = `Memo(${inner.displayName ?? inner.name})`;
  return Memo;
}
