import { useRef } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { ErrorBoundary } from './error-boundary';
import { useFocusRescue, useViewFocus } from './focus-keeper';
import { useJobNotices } from './job-notices';
import { Routes } from './routes';
import { useServerWatch } from './server-watch';
import { Sidebar } from './sidebar';

export function MainLayout() {
  const [location, navigate] = useLocation();
  const main = useRef<HTMLElement>(null);
  useViewFocus(main, location);
  useFocusRescue(main);
  useServerWatch();
  useJobNotices(location, navigate);
  return (
    <div class="flex h-screen overflow-hidden">
      <Sidebar />
      <main ref={main} class="min-w-0 flex-1 overflow-y-auto">
        {/* Keyed by location so that leaving a failed view clears its error. */}
        <ErrorBoundary key={location}>
          <Routes />
        </ErrorBoundary>
      </main>
    </div>
  );
}
