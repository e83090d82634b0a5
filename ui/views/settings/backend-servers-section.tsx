// The list of additional backend servers: kept in the store, shown with their health and load.
import { Plus, Trash2 } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { Field } from '../../components/field';
import { IconButton } from '../../components/icon-button';
import { appStore, useAppStore, type BackendServer, type BackendServerStatus } from '../../store/app-store';
import { newServerEntry, routedLine } from './settings-rules';

/** Green when up and idle, yellow when up with work queued or running, red when down, grey unknown. */
export function healthDot(status: BackendServerStatus | undefined): string {
  if (status === undefined) return 'bg-surface-500';
  if (!status.healthy) return 'bg-red-500';
  return status.queuedJobs + status.processingJobs > 0 ? 'bg-yellow-500' : 'bg-emerald-500';
}

export function BackendServersSection() {
  const servers = useAppStore((s) => s.servers);
  const statuses = useAppStore((s) => s.serverStatuses);
  const routed = useAppStore((s) => s.routedJobs);
  const [name, setName] = useState('');
  const [url, setUrl] = useState('');

  const setServers = (list: BackendServer[]) => appStore.getState().setServers(list);
  const add = () => {
    const entry = newServerEntry(servers, name, url);
    if (!entry) return;
    setServers([...servers, entry]);
    setName('');
    setUrl('');
  };

  return (
    <div class="flex flex-col gap-3">
      <p class="text-xs text-surface-400">
        Add additional GPU servers to distribute transcription workload. Jobs are automatically routed to the
        least-loaded healthy server.
      </p>
      {servers.map((server) => {
        const status = statuses.find((s) => s.id === server.id);
        return (
          <div
            key={server.id}
            data-testid="backend-server"
            class="flex items-center gap-3 rounded-lg bg-surface-800 px-3 py-2"
          >
            <span data-testid="health-dot" class={`h-2.5 w-2.5 shrink-0 rounded-full ${healthDot(status)}`} />
            <div class="min-w-0 flex-1">
              <div class="truncate text-sm text-surface-100">{server.name}</div>
              <div class="truncate font-mono text-xs text-surface-500">{server.url}</div>
              {status?.healthy && (
                <div class="text-xs text-surface-400">{`${status.queuedJobs} queued, ${status.processingJobs} processing`}</div>
              )}
              {status?.error && <div class="text-xs text-red-400">{status.error}</div>}
              <div class="text-xs text-surface-500" data-testid="routed-jobs">
                {routedLine(routed[server.id] ?? 0)}
              </div>
            </div>
            <label class="flex items-center gap-1 text-xs text-surface-300">
              <input
                type="checkbox"
                checked={server.enabled}
                onChange={() =>
                  setServers(servers.map((s) => (s.id === server.id ? { ...s, enabled: !s.enabled } : s)))
                }
              />
              On
            </label>
            <IconButton
              title={`Remove ${server.name}`}
              class="rounded p-1 text-surface-400 hover:bg-red-500/20 hover:text-red-400"
              onClick={() => setServers(servers.filter((s) => s.id !== server.id))}
            >
              <Trash2 size={14} />
            </IconButton>
          </div>
        );
      })}
      <div class="flex gap-2">
        <Field grow placeholder="Server name" value={name} onInput={(e) => setName(e.currentTarget.value)} />
        <Field grow mono placeholder="http://host:8765" value={url} onInput={(e) => setUrl(e.currentTarget.value)} />
        <IconButton
          title="Add server"
          disabled={url.trim() === ''}
          class="rounded-lg bg-primary-600 p-2 text-white hover:bg-primary-700 disabled:opacity-50"
          onClick={add}
        >
          <Plus size={16} />
        </IconButton>
      </div>
    </div>
  );
}
