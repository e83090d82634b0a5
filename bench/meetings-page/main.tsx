// Bench page: the shipped Meetings view against a server (?server=…) that holds many meetings.
// It notes when the list's answer arrived and when its first rows were painted; the script then
// types into the New Meeting form. Nothing here ships with the app.
import { render } from 'preact';
import { Route, Router } from 'wouter-preact';
import { memoryLocation } from 'wouter-preact/memory-location';
import { api } from '@ui/client/api-client';
import { MeetingsView } from '@ui/views/meetings/meetings-view';

const params = new URLSearchParams(location.search);
api.configure(params.get('server') ?? '');

const bench: { answered?: number; painted?: number; rows?: number } = {};
(window as unknown as { __bench: typeof bench }).__bench = bench;

// The answer is in once its body is read, however the view asks for it.
const fetched = window.fetch.bind(window);
window.fetch = async (...args: Parameters<typeof fetch>) => {
  const response = await fetched(...args);
  if (String(args[0]).includes('/api/meetings') && bench.answered === undefined) {
    const text = await response.clone().text();
    bench.answered = performance.now();
    return new Response(text, { status: response.status, headers: response.headers });
  }
  return response;
};

new MutationObserver((_, observer) => {
  if (!document.querySelector('[data-testid="meeting-row"]')) return;
  observer.disconnect();
  requestAnimationFrame(() =>
    setTimeout(() => {
      bench.painted = performance.now();
      bench.rows = document.querySelectorAll('[data-testid="meeting-row"]').length;
    }, 0),
  );
}).observe(document.body, { childList: true, subtree: true });

const memory = memoryLocation({ path: '/meetings' });
render(
  <main class="h-screen overflow-y-auto" id="content">
    <Router hook={memory.hook}>
      <Route path="/meetings">
        <MeetingsView />
      </Route>
    </Router>
  </main>,
  document.getElementById('root')!,
);
