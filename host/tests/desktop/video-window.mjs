// What the video tests do in the window: open it with no sound device, connect it to a server as
// a user does, and read a <video> element's state.
import { join } from 'node:path';
import { homeEnv, startDesktop, waitFor } from './harness.mjs';

const ENTER = '\uE007';

/** The window, its storage in `home`, connected to the server; no sound server to play to. */
export async function openConnectedApp(home, serverUrl, env = {}) {
  // A sound server socket that is not there, whatever the machine has.
  const desktop = await startDesktop({
    env: { ...homeEnv(home), PULSE_SERVER: `unix:${join(home, 'no-pulse')}`, ...env },
  });
  const app = await desktop.launch();
  await connectApp(app, serverUrl);
  return { desktop, app };
}

async function connectApp(app, serverUrl) {
  await app.waitForLoad();
  await waitFor(() => app.execute(`return document.getElementById('server-url')?.value === 'http://'`),
    { what: 'the connect screen' });
  const field = await app.element('#server-url');
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text: serverUrl + ENTER });
  await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]')`),
    { what: 'the main layout after connecting' });
}

/** The element's source, position, rate and decoding state; `error` is null while it plays well. */
export function videoState(app, css) {
  return app.execute(`const v = document.querySelector(arguments[0]);
    return { src: v.currentSrc || v.src, t: v.currentTime, duration: v.duration, paused: v.paused, rate: v.playbackRate,
             width: v.videoWidth, ready: v.readyState, error: v.error && (v.error.message || 'code ' + v.error.code) };`, [css]);
}
