// Attendance of a meeting: every attendee marked, the present count and quorum shown as the marks
// change, all marks saved in one request.
import { CircleCheck, LoaderCircle, Save } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useParams } from 'wouter-preact';
import { useLive } from '../../components/use-live';
import { BackHeader } from './back-header';
import { listAttendees, updateRollCall } from './api';
import { ChoiceButtons } from './choice-buttons';
import { ATTENDANCE_BUTTONS } from './status';
import type { Attendee } from '../../client/meeting-parts';
import { countsAsPresent, roleLabel } from './types';

export const SAVED_NOTICE_MS = 2000;

/** Present, late and remote count as present; quorum is more than half of everyone listed. */
export function quorumOf(marks: Record<string, string>, listed: number): { present: number; quorum: boolean } {
  const present = Object.values(marks).filter(countsAsPresent).length;
  return { present, quorum: present > listed / 2 };
}

export function RollCallView() {
  const { meetingId = '' } = useParams<{ meetingId: string }>();
  const [attendees, setAttendees] = useState<Attendee[]>([]);
  const [marks, setMarks] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>();

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    listAttendees(meetingId)
      .then((list) => {
        if (!current()) return;
        setAttendees(list);
        setMarks(Object.fromEntries(list.map((a) => [a.id, a.attendance || 'unknown'])));
      })
      .catch((error) => console.warn('Failed to load attendees:', error));
  }, [meetingId, live]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const save = async () => {
    setSaving(true);
    try {
      await updateRollCall(
        meetingId,
        Object.entries(marks).map(([attendee_id, attendance]) => ({ attendee_id, attendance })),
      );
      setSaved(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
    } catch (error) {
      console.error('Save roll call failed:', error);
    } finally {
      setSaving(false);
    }
  };

  const { present, quorum } = quorumOf(marks, attendees.length);

  return (
    <div class="mx-auto w-full max-w-3xl p-6">
      <BackHeader meetingId={meetingId} title="Roll Call" />
      <div class="rounded-lg border border-surface-700 bg-surface-900">
        <div class="flex items-center justify-between border-b border-surface-700 px-4 py-3">
          <span data-testid="present-count" class="text-sm text-surface-200">
            {`${present} of ${attendees.length} present`}
          </span>
          <span
            data-testid="quorum"
            class={`rounded-full px-3 py-1 text-xs font-medium ${
              quorum ? 'bg-emerald-500/20 text-emerald-300' : 'bg-red-500/20 text-red-300'
            }`}
          >
            {`Quorum: ${quorum ? 'Yes' : 'No'}`}
          </span>
        </div>
        <div class="divide-y divide-surface-800">
          {attendees.map((attendee) => (
            <div key={attendee.id} data-testid="roll-call-row" class="flex flex-wrap items-center gap-3 px-4 py-3">
              <div class="min-w-64 flex-1">
                <span class="text-surface-100">{attendee.name}</span>
                {attendee.title && <span class="ml-2 text-sm text-surface-400">({attendee.title})</span>}
                <span class="ml-2 text-xs text-surface-500">{roleLabel(attendee.role)}</span>
              </div>
              <ChoiceButtons
                choices={ATTENDANCE_BUTTONS}
                current={marks[attendee.id]}
                label={`Attendance of ${attendee.name}`}
                onChoose={(value) => setMarks((m) => ({ ...m, [attendee.id]: value }))}
              />
            </div>
          ))}
        </div>
      </div>
      <div class="mt-4 flex items-center justify-end gap-3">
        {saved && (
          <span class="flex items-center gap-1 text-sm text-emerald-400">
            <CircleCheck size={16} />
            Saved
          </span>
        )}
        <button
          type="button"
          disabled={saving}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
          onClick={() => void save()}
        >
          {saving ? <LoaderCircle size={16} class="animate-spin" /> : <Save size={16} />}
          Save Roll Call
        </button>
      </div>
    </div>
  );
}
