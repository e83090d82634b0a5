// The meeting's tabs, as screen readers and the keyboard know them: one stop in the Tab order (the
// chosen tab), the arrow keys, Home and End move along the row and open the tab they reach.
import type { ComponentChildren } from 'preact';
import type { FileText } from 'lucide-preact';
import { useRef } from 'preact/hooks';

export interface TabEntry<T extends string> {
  id: T;
  label: string;
  icon: typeof FileText;
}

interface MeetingTabsProps<T extends string> {
  tabs: readonly TabEntry<T>[];
  chosen: T;
  onChoose: (id: T) => void;
  children: ComponentChildren;
}

const tabId = (id: string) => `meeting-tab-${id}`;

export function MeetingTabs<T extends string>({ tabs, chosen, onChoose, children }: MeetingTabsProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const onKeyDown = (event: KeyboardEvent) => {
    const at = tabs.findIndex((t) => t.id === chosen);
    const to =
      event.key === 'ArrowRight'
        ? (at + 1) % tabs.length
        : event.key === 'ArrowLeft'
          ? (at - 1 + tabs.length) % tabs.length
          : event.key === 'Home'
            ? 0
            : event.key === 'End'
              ? tabs.length - 1
              : -1;
    if (to === -1) return;
    event.preventDefault();
    onChoose(tabs[to].id);
    list.current?.querySelector<HTMLElement>(`#${tabId(tabs[to].id)}`)?.focus();
  };
  return (
    <>
      {/* The five tabs fit the narrowest window without scrolling: their icons give way first. */}
      <div
        ref={list}
        role="tablist"
        aria-label="Meeting"
        class="mb-4 flex flex-wrap gap-1 border-b border-surface-700"
        onKeyDown={onKeyDown}
      >
        {tabs.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            id={tabId(id)}
            type="button"
            role="tab"
            aria-selected={chosen === id}
            aria-controls="meeting-tab-panel"
            tabIndex={chosen === id ? 0 : -1}
            class={`-mb-px flex shrink-0 items-center gap-2 border-b-2 px-2 py-2 text-sm lg:px-3 ${
              chosen === id
                ? 'border-primary-500 text-primary-400'
                : 'border-transparent text-surface-400 hover:text-surface-200'
            }`}
            onClick={() => onChoose(id)}
          >
            <Icon size={16} class="hidden lg:block" />
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="meeting-tab-panel" aria-labelledby={tabId(chosen)}>
        {children}
      </div>
    </>
  );
}
