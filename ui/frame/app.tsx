import { useEffect } from 'preact/hooks';
import { Router } from 'wouter-preact';
import { guardedNavigation } from '../components/leave-guard';
import { appStore, useAppStore } from '../store/app-store';
import { ConnectScreen } from './connect-screen';
import { MainLayout } from './main-layout';
import { exactRoute } from './routes';

/**
 * Chooses between the connect screen and the main layout, and connects by itself whenever a server
 * address is known but no connection is up — at start-up, and once right after every disconnect.
 */
export function App() {
  const connected = useAppStore((s) => s.connected);
  const serverUrl = useAppStore((s) => s.serverUrl);

  useEffect(() => {
    if (serverUrl !== '' && !connected) void appStore.getState().connect();
  }, [serverUrl, connected]);

  return (
    <Router parser={exactRoute} aroundNav={guardedNavigation}>
      {connected ? <MainLayout /> : <ConnectScreen />}
    </Router>
  );
}
