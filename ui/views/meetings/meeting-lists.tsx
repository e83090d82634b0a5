// The attendees and agenda tabs of a meeting. Their entry fields belong to the meeting view, so
// they keep their contents when the user switches tabs.
import { Plus, Trash2, Users } from 'lucide-preact';
import type { Dispatch, StateUpdater } from 'preact/hooks';
import { afterSent } from '../../components/sent-text';
import { Field } from '../../components/field';
import { addAttendee, createAgendaItem, deleteAgendaItem, listAgenda, listAttendees, removeAttendee } from './api';
import type { AgendaItem, Attendee } from '../../client/meeting-parts';
import { AGENDA_ITEM_TYPES, ATTENDEE_ROLES, roleLabel } from './types';

export interface EntryDraft {
  text: string;
  kind: string;
}

interface PanelProps<T> {
  meetingId: string;
  items: T[];
  onChange: (update: (items: T[]) => T[]) => void;
  draft: EntryDraft;
  onDraft: Dispatch<StateUpdater<EntryDraft>>;
  /** False once the view shows another meeting: late answers are then dropped. */
  isCurrent: () => boolean;
}

const SELECT = 'rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100';
const ADD =
  'flex items-center gap-1 rounded-lg bg-primary-600 px-3 py-2 text-sm font-medium text-white hover:bg-primary-700';
const ROW = 'group flex items-center gap-3 rounded-lg border border-surface-700 bg-surface-900 px-4 py-3';
// Hidden until the row is pointed at or the keyboard reaches it (a hidden button takes no focus).
const TRASH =
  'rounded p-1 text-surface-400 opacity-0 hover:bg-red-500/20 hover:text-red-400 group-hover:opacity-100 focus:opacity-100';

function attendanceClass(attendance: string | undefined): string {
  if (attendance === 'present') return 'bg-emerald-500/20 text-emerald-300';
  if (attendance === 'absent') return 'bg-red-500/20 text-red-300';
  // Lighter than the muted grey that would not stand out enough from this background.
  return 'bg-surface-600 text-surface-300';
}

interface EntryRowProps {
  placeholder: string;
  draft: EntryDraft;
  onDraft: Dispatch<StateUpdater<EntryDraft>>;
  choices: readonly { value: string; label: string }[];
  choiceLabel: string;
  onAdd: () => void;
}

function EntryRow({ placeholder, draft, onDraft, choices, choiceLabel, onAdd }: EntryRowProps) {
  return (
    <div class="mb-4 flex gap-2">
      <Field
        grow
        type="text"
        placeholder={placeholder}
        value={draft.text}
        onInput={(e) => {
          const text = e.currentTarget.value;
          onDraft((d) => ({ ...d, text }));
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onAdd();
        }}
      />
      <select
        class={SELECT}
        aria-label={choiceLabel}
        value={draft.kind}
        onChange={(e) => {
          const kind = e.currentTarget.value;
          onDraft((d) => ({ ...d, kind }));
        }}
      >
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
      <button type="button" class={ADD} onClick={onAdd}>
        <Plus size={16} />
        Add
      </button>
    </div>
  );
}

export function AttendeesPanel({
  meetingId,
  items,
  onChange,
  draft,
  onDraft,
  isCurrent,
  onRollCall,
}: PanelProps<Attendee> & { onRollCall: () => void }) {
  const add = async () => {
    const sent = draft.text;
    if (sent.trim() === '') return;
    try {
      await addAttendee(meetingId, sent, draft.kind);
    } catch (error) {
      console.error('Add attendee failed:', error);
      return;
    }
    if (!isCurrent()) return;
    onDraft((d) => ({ ...d, text: afterSent(d.text, sent) }));
    try {
      const list = await listAttendees(meetingId);
      if (isCurrent()) onChange(() => list);
    } catch (error) {
      console.warn('Failed to refresh attendees:', error);
    }
  };

  const remove = async (attendee: Attendee) => {
    try {
      await removeAttendee(meetingId, attendee.id);
    } catch (error) {
      console.error('Remove attendee failed:', error);
      return;
    }
    if (isCurrent()) onChange((list) => list.filter((a) => a.id !== attendee.id));
  };

  return (
    <div>
      <EntryRow
        placeholder="Attendee name..."
        draft={draft}
        onDraft={onDraft}
        choices={ATTENDEE_ROLES}
        choiceLabel="Role"
        onAdd={() => void add()}
      />
      <div class="flex flex-col gap-2">
        {items.map((attendee) => (
          <div key={attendee.id} class={ROW} data-testid="attendee-row">
            <span class="text-surface-100">{attendee.name}</span>
            {attendee.title && <span class="text-sm text-surface-400">{attendee.title}</span>}
            <span class="rounded bg-surface-800 px-2 py-0.5 text-xs text-surface-300">{roleLabel(attendee.role)}</span>
            <span
              data-testid="attendance-tag"
              class={`min-w-8 rounded px-2 py-0.5 text-xs ${attendanceClass(attendee.attendance)}`}
            >
              {attendee.attendance ?? ''}
            </span>
            <span class="flex-1" />
            <button
              type="button"
              title="Remove attendee"
              aria-label={`Remove ${attendee.name}`}
              class={TRASH}
              onClick={() => void remove(attendee)}
            >
              <Trash2 size={14} />
            </button>
          </div>
        ))}
      </div>
      {items.length > 0 && (
        <button
          type="button"
          class="mt-4 flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700"
          onClick={onRollCall}
        >
          <Users size={16} />
          Take Roll Call
        </button>
      )}
    </div>
  );
}

/** An item's number as the server keeps it; its 1-based place when that is missing, empty or 0. */
export function itemNumber(item: AgendaItem, index: number): string {
  const n = item.item_number;
  return n === undefined || n === '' || n === 0 ? String(index + 1) : String(n);
}

export function AgendaPanel({ meetingId, items, onChange, draft, onDraft, isCurrent }: PanelProps<AgendaItem>) {
  const add = async () => {
    const sent = draft.text;
    if (sent.trim() === '') return;
    try {
      await createAgendaItem(meetingId, sent, draft.kind, items.length);
    } catch (error) {
      console.error('Add agenda item failed:', error);
      return;
    }
    if (!isCurrent()) return;
    onDraft((d) => ({ ...d, text: afterSent(d.text, sent) }));
    try {
      const list = await listAgenda(meetingId);
      if (isCurrent()) onChange(() => list);
    } catch (error) {
      console.warn('Failed to refresh agenda:', error);
    }
  };

  const remove = async (item: AgendaItem) => {
    try {
      await deleteAgendaItem(meetingId, item.id);
    } catch (error) {
      console.error('Delete agenda item failed:', error);
      return;
    }
    if (isCurrent()) onChange((list) => list.filter((i) => i.id !== item.id));
  };

  return (
    <div>
      <EntryRow
        placeholder="Agenda item title..."
        draft={draft}
        onDraft={onDraft}
        choices={AGENDA_ITEM_TYPES}
        choiceLabel="Item type"
        onAdd={() => void add()}
      />
      <div class="flex flex-col gap-2">
        {items.map((item, index) => (
          <div key={item.id} class={ROW} data-testid="agenda-row">
            <span class="font-mono text-xs text-surface-500">{itemNumber(item, index)}</span>
            <span class="min-w-0 flex-1 break-words text-surface-100">{item.title}</span>
            <span class="rounded bg-surface-800 px-2 py-0.5 text-xs text-surface-300">{item.item_type}</span>
            <button
              type="button"
              title="Delete agenda item"
              aria-label={`Delete ${item.title}`}
              class={TRASH}
              onClick={() => void remove(item)}
            >
              <Trash2 size={14} />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
