import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubDesktop } from '../test-support/desktop';
import { noticeWhileAway } from './desktop-notice';

const NOTICE = { title: 'Transcription complete', body: 'council.wav', path: '/results/j1', tag: 'job-j1' };

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('a desktop notice', () => {
  it.each<[string, boolean, NotificationPermission, boolean]>([
    ['the window is elsewhere and notifications are granted', false, 'granted', true],
    ['the window has the focus', true, 'granted', false],
    ['notifications were refused', false, 'denied', false],
    ['nobody decided about notifications', false, 'default', false],
  ])('when %s: shown %s', (_case, focused, permission, expected) => {
    const desktop = stubDesktop({ focused, permission });
    expect(noticeWhileAway(NOTICE, () => {})).toBe(expected);
    expect(desktop.shown.map((n) => [n.title, n.body, n.tag])).toEqual(
      expected ? [['Transcription complete', 'council.wav', 'job-j1']] : [],
    );
  });

  it('is not sent where the page has no Notifications API', () => {
    vi.stubGlobal('Notification', undefined);
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    expect(noticeWhileAway(NOTICE, () => {})).toBe(false);
  });

  it('clicked, opens its location and goes away', () => {
    const desktop = stubDesktop();
    const open = vi.fn();
    noticeWhileAway(NOTICE, open);
    desktop.shown[0].click();
    expect(open).toHaveBeenCalledWith('/results/j1');
    expect(desktop.shown[0].closed).toBe(true);
  });
});
