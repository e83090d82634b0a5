// The desktop as the page sees it: whether the window has the focus, and a Notifications API that
// records what it is asked to show instead of showing it.
import { vi } from 'vitest';

export interface ShownNotice {
  title: string;
  body: string | undefined;
  tag: string | undefined;
  closed: boolean;
  /** What the desktop does when the user clicks the notification. */
  click(): void;
}

export function stubDesktop({ focused = false, permission = 'granted' as NotificationPermission } = {}) {
  const shown: ShownNotice[] = [];
  class FakeNotification {
    static permission = permission;
    onclick: (() => void) | null = null;
    constructor(title: string, options: NotificationOptions = {}) {
      const notice: ShownNotice = {
        title,
        body: options.body,
        tag: options.tag,
        closed: false,
        click: () => this.onclick?.(),
      };
      this.close = () => {
        notice.closed = true;
      };
      shown.push(notice);
    }
    close() {}
  }
  vi.stubGlobal('Notification', FakeNotification);
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  return { shown };
}
