// Where the user sees and leaves the server, sets the defaults of new jobs, keeps the additional
// servers, edits the server's watch folder and fetches models onto the server.
import { Cpu, LogOut, Server } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { PageHeader } from '../../components/page-header';
import type { ServerInfo } from '../../client/types';
import { appStore, useAppStore } from '../../store/app-store';
import { CONNECTED } from '../../store/servers';
import { BackendServersSection } from './backend-servers-section';
import { DefaultsSection } from './defaults-section';
import { ModelsSection } from './models-section';
import { routedLine } from './settings-rules';
import { ShortcutsSection } from './shortcuts-section';
import { useWatchConfig } from './use-watch-config';
import { WatchFolderSection } from './watch-folder-section';

function Section({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="mb-8" aria-label={title}>
      <h2 class="mb-2 text-xs font-semibold uppercase tracking-wider text-surface-400">{title}</h2>
      <div class="rounded-lg border border-surface-700 bg-surface-900 p-4">{children}</div>
    </section>
  );
}

export function processorLine(info: ServerInfo): string {
  const gpu = info.gpu;
  if (gpu?.available) return `${gpu.device_name ?? ''} (${gpu.vram_total_gb ?? 0} GB)`;
  return 'CPU only';
}

export function SettingsView() {
  const serverUrl = useAppStore((s) => s.serverUrl);
  const serverInfo = useAppStore((s) => s.serverInfo);
  const load = useAppStore((s) => s.connectedStatus);
  const routed = useAppStore((s) => s.routedJobs[CONNECTED] ?? 0);
  const watch = useWatchConfig();

  useEffect(() => {
    void appStore.getState().refreshModels();
  }, []);

  const disconnect = () => {
    const store = appStore.getState();
    store.setServer('');
    store.disconnect();
  };

  return (
    <div class="mx-auto w-full max-w-3xl p-6">
      <PageHeader title="Settings" />
      <Section title="Server Connection">
        <div class="flex flex-col gap-3">
          <div class="flex items-center gap-2 text-sm text-surface-200">
            <Server size={16} class="text-surface-400" />
            <span class="font-mono">{serverUrl}</span>
          </div>
          {serverInfo && (
            <div class="flex items-center gap-2 text-sm text-surface-300">
              <Cpu size={16} class="text-surface-400" />
              {processorLine(serverInfo)}
            </div>
          )}
          <div class="text-xs text-surface-500">
            {load?.healthy && <div>{`${load.queuedJobs} queued, ${load.processingJobs} processing`}</div>}
            <div data-testid="routed-jobs">{routedLine(routed)}</div>
          </div>
          <button
            type="button"
            class="flex items-center gap-2 self-start text-sm text-red-400 hover:text-red-300"
            onClick={disconnect}
          >
            <LogOut size={16} />
            Disconnect
          </button>
        </div>
      </Section>
      <Section title="Additional Backend Servers">
        <BackendServersSection />
      </Section>
      <Section title="Default Processing Options">
        <DefaultsSection />
      </Section>
      {watch.working !== null && (
        <Section title="Watch Folder">
          <WatchFolderSection watch={watch} />
        </Section>
      )}
      <Section title="Keyboard Shortcuts">
        <ShortcutsSection />
      </Section>
      <Section title="Whisper Models">
        <ModelsSection />
      </Section>
    </div>
  );
}
