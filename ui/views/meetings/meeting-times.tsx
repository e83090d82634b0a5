// When the meeting was called to order and adjourned, as the clerk records them for the minutes.
import { LoaderCircle, Save } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { recordMeetingTimes } from './api';
import type { Meeting } from './types';

const FIELD = 'rounded-lg border border-surface-600 bg-surface-800 px-3 py-1.5 text-sm text-surface-100';

/** The minute of an ISO date-time, as a datetime-local field holds it. */
const minuteOf = (value: string | undefined) => (value ?? '').slice(0, 16);

export function MeetingTimes({ meeting, onSaved }: { meeting: Meeting; onSaved: (m: Meeting) => void }) {
  const [opened, setOpened] = useState(minuteOf(meeting.called_to_order_at));
  const [closed, setClosed] = useState(minuteOf(meeting.adjourned_at));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      onSaved(await recordMeetingTimes(meeting.id, { called_to_order_at: opened, adjourned_at: closed }));
    } catch (e) {
      console.error('Saving the times failed:', e);
      setError(e instanceof Error && e.message !== '' ? e.message : 'Could not save the times');
    } finally {
      setSaving(false);
    }
  };

  return (
    <div class="mt-4 border-t border-surface-700 pt-4">
      <div class="flex flex-wrap items-end gap-4 text-sm">
        <label class="flex flex-col gap-1 text-surface-400">
          Called to order
          <input type="datetime-local" class={FIELD} value={opened} onInput={(e) => setOpened(e.currentTarget.value)} />
        </label>
        <label class="flex flex-col gap-1 text-surface-400">
          Adjourned
          <input type="datetime-local" class={FIELD} value={closed} onInput={(e) => setClosed(e.currentTarget.value)} />
        </label>
        <button
          type="button"
          disabled={saving}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
          onClick={() => void save()}
        >
          {saving ? <LoaderCircle size={16} class="animate-spin" /> : <Save size={16} />}
          Save times
        </button>
      </div>
      {error !== '' && (
        <p role="alert" class="mt-2 text-sm text-red-400">
          {error}
        </p>
      )}
    </div>
  );
}
