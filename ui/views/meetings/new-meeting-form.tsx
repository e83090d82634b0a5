// The form that creates a meeting. Its entries live in the list view, so that they outlast a
// Cancel; the form takes the focus when it opens and gives it back when it closes.
import { LoaderCircle } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { Field } from '../../components/field';
import { useReturnFocus } from '../../components/use-return-focus';
import { MEETING_TYPES } from './types';

interface NewMeetingFormProps {
  title: string;
  meetingType: string;
  bodyName: string;
  creating: boolean;
  onTitle: (title: string) => void;
  onMeetingType: (type: string) => void;
  onBodyName: (name: string) => void;
  onCancel: () => void;
  onCreate: () => void;
}

export function NewMeetingForm(props: NewMeetingFormProps) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => panel.current?.querySelector('input')?.focus(), []);
  useReturnFocus(panel);
  return (
    <div
      ref={panel}
      class="mb-6 flex flex-col gap-4 rounded-lg border border-surface-700 bg-surface-900 p-4"
      onKeyDown={(e) => e.key === 'Escape' && props.onCancel()}
    >
      <div class="flex gap-4">
        <label class="flex w-2/3 flex-col gap-1 text-sm text-surface-400">
          Title
          <Field
            type="text"
            placeholder="City Council Regular Meeting"
            value={props.title}
            onInput={(e) => props.onTitle(e.currentTarget.value)}
          />
        </label>
        <label class="flex flex-1 flex-col gap-1 text-sm text-surface-400">
          Type
          <select
            class="rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100"
            value={props.meetingType}
            onChange={(e) => props.onMeetingType(e.currentTarget.value)}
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
          value={props.bodyName}
          onInput={(e) => props.onBodyName(e.currentTarget.value)}
        />
      </label>
      <div class="flex justify-end gap-2">
        <button
          type="button"
          class="rounded-lg px-4 py-2 text-sm text-surface-300 hover:bg-surface-800"
          onClick={props.onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          disabled={props.creating || props.title.trim() === ''}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
          onClick={props.onCreate}
        >
          {props.creating && <LoaderCircle size={16} class="animate-spin" />}
          Create
        </button>
      </div>
    </div>
  );
}
