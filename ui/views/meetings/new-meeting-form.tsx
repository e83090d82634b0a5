// The form that creates a meeting. It holds its own entries, so typing redraws the form alone, and
// hands them out as they change (the list view keeps them, without drawing, so that they outlast
// a Cancel). The form takes the focus when it opens and gives it back when it closes.
import { LoaderCircle } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Field } from '../../components/field';
import { useLive } from '../../components/use-live';
import { useReturnFocus } from '../../components/use-return-focus';
import { createMeeting } from './api';
import { MEETING_TYPES, type Meeting } from './types';

export interface MeetingDraft {
  title: string;
  meetingType: string;
  bodyName: string;
}

export const emptyDraft = (): MeetingDraft => ({ title: '', meetingType: 'regular', bodyName: '' });

interface NewMeetingFormProps {
  /** The entries the form opens with. */
  draft: MeetingDraft;
  onDraft: (draft: MeetingDraft) => void;
  onCancel: () => void;
  onCreated: (meeting: Meeting) => void;
}

export function NewMeetingForm({ draft, onDraft, onCancel, onCreated }: NewMeetingFormProps) {
  const [entries, setEntries] = useState(draft);
  const [creating, setCreating] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const live = useLive();
  useEffect(() => panel.current?.querySelector('input')?.focus(), []);
  useReturnFocus(panel);

  const change = (fields: Partial<MeetingDraft>) => {
    const next = { ...entries, ...fields };
    setEntries(next);
    onDraft(next);
  };

  const create = async () => {
    if (entries.title.trim() === '' || creating) return;
    setCreating(true);
    try {
      onCreated(await createMeeting(entries.title, entries.meetingType, entries.bodyName));
    } catch (error) {
      console.error('Create meeting failed:', error);
    } finally {
      if (live()) setCreating(false);
    }
  };

  return (
    <div
      ref={panel}
      class="mb-6 flex flex-col gap-4 rounded-lg border border-surface-700 bg-surface-900 p-4"
      onKeyDown={(e) => e.key === 'Escape' && onCancel()}
    >
      <div class="flex gap-4">
        <label class="flex w-2/3 flex-col gap-1 text-sm text-surface-400">
          Title
          <Field
            type="text"
            placeholder="City Council Regular Meeting"
            value={entries.title}
            onInput={(e) => change({ title: e.currentTarget.value })}
          />
        </label>
        <label class="flex flex-1 flex-col gap-1 text-sm text-surface-400">
          Type
          <select
            class="rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100"
            value={entries.meetingType}
            onChange={(e) => change({ meetingType: e.currentTarget.value })}
          >
            {MEETING_TYPES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <label class="flex flex-col gap-1 text-sm text-surface-400">
        Body Name
        <Field
          type="text"
          placeholder="City Council"
          value={entries.bodyName}
          onInput={(e) => change({ bodyName: e.currentTarget.value })}
        />
      </label>
      <div class="flex justify-end gap-2">
        <button
          type="button"
          class="rounded-lg px-4 py-2 text-sm text-surface-300 hover:bg-surface-800"
          onClick={onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          disabled={creating || entries.title.trim() === ''}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
          onClick={() => void create()}
        >
          {creating && <LoaderCircle size={16} class="animate-spin" />}
          Create
        </button>
      </div>
    </div>
  );
}
