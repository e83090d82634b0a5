// While other servers share the work, every server in use is asked for its health and load at once
// and every 15 s, whichever view is shown, so that the next upload finds recent figures.
import { useEffect } from 'preact/hooks';
import { appStore, useAppStore } from '../store/app-store';
import { serversInUse } from '../store/servers';

export const SERVER_CHECK_MS = 15_000;

export function useServerWatch(): void {
  const serverUrl = useAppStore((s) => s.serverUrl);
  const servers = useAppStore((s) => s.servers);
  const inUse = serversInUse(serverUrl, servers);
  // Checks start again when a server is added, removed, switched on or off; not on other changes.
  const key = inUse.length > 1 ? inUse.map((s) => `${s.id} ${s.url}`).join('\n') : '';
  useEffect(() => {
    const check = () => void appStore.getState().checkServers();
    // Statuses of servers no longer in use are dropped even when no other server is left.
    check();
    if (key === '') return undefined;
    const timer = setInterval(check, SERVER_CHECK_MS);
    return () => clearInterval(timer);
  }, [key]);
}
