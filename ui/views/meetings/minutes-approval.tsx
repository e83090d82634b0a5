// Whether the minutes are a draft or approved, and the control that approves them (on the day the
// body did) or sends them back to a draft.
import { CheckCircle, LoaderCircle, RotateCcw } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { useLive } from '../../components/use-live';
import { approveMinutes, getMinutesApproval, unapproveMinutes } from './minutes-api';
import type { MinutesApproval } from './minutes-types';

const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** "2026-04-01" reads "1 April 2026", as the minutes print it; anything else as it is. */
export function plainDate(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return iso;
  return `${Number(m[3])} ${MONTHS[Number(m[2]) - 1]} ${m[1]}`;
}

function today(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

interface Props {
  meetingId: string;
  /** Called after the state changed on the server. */
  onChange: () => void;
}

export function MinutesApprovalBar({ meetingId, onChange }: Props) {
  const [approval, setApproval] = useState<MinutesApproval | null>(null);
  const [date, setDate] = useState(today);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    getMinutesApproval(meetingId)
      .then((a) => current() && setApproval(a))
      .catch((e) => console.warn('Failed to load the minutes approval:', e));
  }, [meetingId, live]);

  if (approval === null) return null;

  const change = async (request: () => Promise<MinutesApproval>) => {
    setBusy(true);
    setError('');
    try {
      setApproval(await request());
      onChange();
    } catch (e) {
      console.error('Approval failed:', e);
      setError(e instanceof Error && e.message !== '' ? e.message : 'Could not change the approval');
    } finally {
      setBusy(false);
    }
  };

  const approved = approval.state === 'approved';
  return (
    <div
      data-testid="minutes-approval-bar"
      class="mt-4 flex flex-wrap items-center gap-3 border-t border-surface-700 pt-4 text-sm"
    >
      {approved ? (
        <>
          <span class="flex items-center gap-2 text-emerald-300">
            <CheckCircle size={16} />
            {`Approved on ${plainDate(approval.approved_on ?? '')}`}
          </span>
          <button
            type="button"
            disabled={busy}
            class="ml-auto flex items-center gap-2 rounded-lg bg-surface-700 px-4 py-2 text-surface-200 hover:bg-surface-600"
            onClick={() => void change(() => unapproveMinutes(meetingId))}
          >
            {busy ? <LoaderCircle size={16} class="animate-spin" /> : <RotateCcw size={16} />}
            Return to draft
          </button>
        </>
      ) : (
        <>
          <span class="font-semibold text-red-300">DRAFT — not yet approved</span>
          <label class="ml-auto flex items-center gap-2 text-surface-400">
            Approved on
            <input
              type="date"
              value={date}
              onInput={(e) => setDate(e.currentTarget.value)}
              class="rounded-lg border border-surface-600 bg-surface-800 px-3 py-1.5 text-surface-100"
            />
          </label>
          <button
            type="button"
            disabled={busy || date === ''}
            class="flex items-center gap-2 rounded-lg bg-emerald-600 px-4 py-2 font-medium text-white hover:bg-emerald-500 disabled:bg-surface-700 disabled:text-surface-400"
            onClick={() => void change(() => approveMinutes(meetingId, date))}
          >
            {busy ? <LoaderCircle size={16} class="animate-spin" /> : <CheckCircle size={16} />}
            Approve
          </button>
        </>
      )}
      {error !== '' && (
        <p role="alert" class="w-full text-red-400">
          {error}
        </p>
      )}
    </div>
  );
}
