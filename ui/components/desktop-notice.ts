// Long work that ends while the user is in another program is told on the desktop: the web
// Notifications API, which the desktop host grants to the app's own pages and shows as a desktop
// notification. While the window has the focus the page itself shows the outcome, so nothing is sent.

export interface DesktopNotice {
  title: string;
  body: string;
  /** The location a click on the notification opens (the desktop host raises the window). */
  path: string;
  /** One notification per tag: a newer one with the same tag replaces it. */
  tag: string;
}

/** Shows `notice` when the window is not focused and notifications are granted; yields whether it did. */
export function noticeWhileAway(notice: DesktopNotice, open: (path: string) => void): boolean {
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted' || document.hasFocus()) {
    return false;
  }
  const shown = new Notification(notice.title, { body: notice.body, tag: notice.tag });
  shown.onclick = () => {
    open(notice.path);
    shown.close();
  };
  return true;
}
