// A panel that opens from a button gives the focus back to that button when it closes, so a
// keyboard user goes on from where they opened it.
import type { RefObject } from 'preact';
import { useEffect, useState } from 'preact/hooks';

/** `panel` is the panel's outer element; the focus is returned only if it was inside the panel. */
export function useReturnFocus(panel: RefObject<HTMLElement>): void {
  // What held the focus while the panel was first drawn: the control that opened it.
  const [opener] = useState(() => document.activeElement);
  useEffect(
    () => () => {
      const inside = panel.current?.contains(document.activeElement) ?? false;
      if (inside && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    },
    [panel, opener],
  );
}
