// While the settings are shown, each enabled additional server is asked for its health and load at
// once and every 15 s. Each answer is applied as it arrives, so a slow or dead server never holds
// up the others; answers for a server removed or disabled meanwhile are dropped.
import { useEffect, useRef } from 'preact/hooks';
import { errorMessage } from '../../client/api-client';
import { appStore, type BackendServer, type BackendServerStatus } from '../../store/app-store';
import { probeBackend } from './api';

export const HEALTH_INTERVAL_MS = 15_000;

function put(status: BackendServerStatus) {
  const { servers, serverStatuses, setServerStatuses } = appStore.getState();
  const current = servers.find((s) => s.id === status.id);
  if (!current?.enabled) return;
  setServerStatuses([...serverStatuses.filter((s) => s.id !== status.id), status]);
}

async function check(server: BackendServer, isLive: () => boolean) {
  let status: BackendServerStatus;
  try {
    const load = await probeBackend(server.url);
    status = { id: server.id, healthy: true, queuedJobs: load.queued, processingJobs: load.processing };
  } catch (error) {
    status = {
      id: server.id,
      healthy: false,
      queuedJobs: 0,
      processingJobs: 0,
      error: errorMessage(error) || 'Not reachable',
    };
  }
  if (isLive()) put(status);
}

export function useBackendHealth(servers: readonly BackendServer[]) {
  const enabled = servers.filter((s) => s.enabled);
  // Asked anew only when what is asked changes (a server's address, the list): a rename is not.
  const key = enabled.map((s) => `${s.id} ${s.url}`).join('\n');
  const asked = useRef(enabled);
  asked.current = enabled;
  useEffect(() => {
    let live = true;
    const isLive = () => live;
    const enabled = asked.current;
    const { serverStatuses, setServerStatuses } = appStore.getState();
    const ids = new Set(enabled.map((s) => s.id));
    if (serverStatuses.some((s) => !ids.has(s.id))) setServerStatuses(serverStatuses.filter((s) => ids.has(s.id)));
    const round = () => enabled.forEach((server) => void check(server, isLive));
    round();
    const timer = setInterval(round, HEALTH_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [key]);
}
