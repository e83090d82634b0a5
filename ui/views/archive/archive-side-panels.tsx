// The side column of the archive viewer: index, agenda and attendees, each only when it has entries.
import { MapPin, Users } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { capitalizeWords, formatDuration } from '../../frame/format';
import type { AgendaItem, Attendee } from '../../client/meeting-parts';
import type { ArchiveIndexPoint } from './types';

interface SidePanelsProps {
  indexPoints: ArchiveIndexPoint[];
  agenda: AgendaItem[];
  attendees: Attendee[];
  onSeek: (time: number) => void;
}

function Panel({ title, icon, children }: { title: string; icon?: ComponentChildren; children: ComponentChildren }) {
  return (
    <section class="rounded-lg border border-surface-700 bg-surface-900 p-3">
      <h2 class="mb-2 flex items-center gap-2 font-medium text-surface-100">
        {icon}
        {title}
      </h2>
      <div class="max-h-64 overflow-y-auto">{children}</div>
    </section>
  );
}

const ROW =
  'flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm text-surface-200 hover:bg-surface-800/50';

function dotClass(attendance: string | undefined): string {
  if (attendance === 'present') return 'bg-emerald-400';
  if (attendance === 'absent') return 'bg-red-400';
  return 'bg-surface-500';
}

export function SidePanels({ indexPoints, agenda, attendees, onSeek }: SidePanelsProps) {
  return (
    <div class="grid content-start gap-4 sm:grid-cols-2 lg:grid-cols-1">
      {indexPoints.length > 0 && (
        <Panel title="Index" icon={<MapPin size={16} class="text-primary-400" />}>
          {indexPoints.map((point) => (
            <button key={point.id} type="button" class={ROW} onClick={() => onSeek(point.video_timestamp)}>
              <span class="shrink-0 font-mono text-xs text-surface-500">{formatDuration(point.video_timestamp)}</span>
              <span class="truncate">{point.label}</span>
            </button>
          ))}
        </Panel>
      )}
      {agenda.length > 0 && (
        <Panel title="Agenda">
          {agenda.map((item) => {
            const number = item.item_number !== undefined && item.item_number !== '' ? `${item.item_number}. ` : '';
            const at = item.video_timestamp;
            return (
              <button
                key={item.id}
                type="button"
                class={ROW}
                onClick={() => {
                  if (at !== undefined && at !== null) onSeek(at);
                }}
              >
                <span class="truncate">{`${number}${item.title}`}</span>
              </button>
            );
          })}
        </Panel>
      )}
      {attendees.length > 0 && (
        <Panel title="Attendees" icon={<Users size={16} />}>
          {attendees.map((attendee) => (
            <div
              key={attendee.id}
              data-testid="archive-attendee"
              class="flex items-center gap-2 px-2 py-1 text-sm text-surface-200"
            >
              <span class={`h-2 w-2 shrink-0 rounded-full ${dotClass(attendee.attendance)}`} />
              <span>{attendee.name}</span>
              {attendee.role !== 'member' && (
                <span class="text-surface-500">{`(${capitalizeWords(attendee.role)})`}</span>
              )}
            </div>
          ))}
        </Panel>
      )}
    </div>
  );
}
