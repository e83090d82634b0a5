import { Cpu, HardDrive, Wifi, WifiOff } from 'lucide-preact';
import { useLocation } from 'wouter-preact';
import { useAppStore } from '../store/app-store';
import { useHealthWatch } from './health-watch';
import { NAV_ITEMS, isActive } from './navigation';

function Navigation() {
  const [location, navigate] = useLocation();
  return (
    <nav class="flex-1 overflow-y-auto p-2" aria-label="Main">
      {/* A list, so that a screen reader tells how many places there are and which one this is
          (named: WebKit takes a list drawn without markers for no list). */}
      <ul class="space-y-1" role="list">
        {NAV_ITEMS.map(({ path, label, icon: Icon }) => {
          const active = isActive(path, location);
          return (
            <li key={path}>
              <button
                type="button"
                aria-current={active ? 'page' : undefined}
                class={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
                  active
                    ? 'bg-primary-600/20 text-primary-400'
                    : 'text-surface-400 hover:bg-surface-800 hover:text-surface-200'
                }`}
                onClick={() => navigate(path)}
              >
                <Icon size={18} class="shrink-0" />
                <span>{label}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

function Footer() {
  const connected = useAppStore((s) => s.connected);
  const serverInfo = useAppStore((s) => s.serverInfo);
  const gpu = serverInfo?.gpu;
  const platform = serverInfo?.system?.platform ?? '';
  return (
    <div class="space-y-1.5 border-t border-surface-700 p-4 text-xs">
      {connected ? (
        <div class="flex items-center gap-2 text-emerald-400">
          <Wifi size={14} class="shrink-0" />
          <span>Connected</span>
        </div>
      ) : (
        <div class="flex items-center gap-2 text-red-400">
          <WifiOff size={14} class="shrink-0" />
          <span>Disconnected</span>
        </div>
      )}
      {gpu?.available === true && (
        <div class="flex items-center gap-2 text-surface-400" title={gpu.device_name}>
          <Cpu size={14} class="shrink-0" />
          <span class="truncate">{gpu.device_name}</span>
        </div>
      )}
      {platform !== '' && (
        <div class="flex items-center gap-2 text-surface-400">
          <HardDrive size={14} class="shrink-0" />
          <span class="truncate">{platform}</span>
        </div>
      )}
    </div>
  );
}

export function Sidebar() {
  const serverUrl = useAppStore((s) => s.serverUrl);
  const connected = useAppStore((s) => s.connected);
  useHealthWatch(serverUrl, connected);
  return (
    <aside class="flex w-56 shrink-0 flex-col border-r border-surface-700 bg-surface-900" aria-label="Sidebar">
      <div class="border-b border-surface-700 px-4 py-4">
        <span class="text-lg font-bold text-surface-100">Quorvane</span>
      </div>
      <Navigation />
      <Footer />
    </aside>
  );
}
