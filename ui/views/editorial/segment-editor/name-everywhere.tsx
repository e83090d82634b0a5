// A name typed over a voice's label, given to that voice in the whole document: every segment not
// reviewed yet and the later ones, and if the editor says so the server learns the voice too.
import { LoaderCircle, Users } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { errorMessage } from '../../../client/api-client';
import { useLive } from '../../../components/use-live';

interface NameEverywhereProps {
  /** What the server showed for the row: the voice's label or name in the document. */
  heard: string;
  /** The name typed into the row. */
  name: string;
  onApply: (heard: string, name: string, enroll: boolean) => Promise<void>;
}

const BUTTON = 'rounded px-2 py-1 text-xs font-medium disabled:cursor-not-allowed disabled:opacity-50';

export function NameEverywhere({ heard, name, onApply }: NameEverywhereProps) {
  const [open, setOpen] = useState(false);
  const [enroll, setEnroll] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const live = useLive();

  if (!open) {
    return (
      <button
        type="button"
        class="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-primary-400 hover:bg-surface-700"
        title={`Call ${heard} "${name}" in every segment not reviewed yet`}
        onClick={() => setOpen(true)}
      >
        <Users size={12} />
        Name everywhere
      </button>
    );
  }

  const apply = async () => {
    setBusy(true);
    setError('');
    try {
      await onApply(heard, name, enroll);
      if (live()) setOpen(false);
    } catch (err) {
      if (live()) setError(errorMessage(err) || 'Naming failed');
    } finally {
      if (live()) setBusy(false);
    }
  };

  return (
    <div
      role="group"
      aria-label="Name this voice everywhere"
      class="mb-2 space-y-2 rounded border border-surface-600 bg-surface-900 p-2 text-xs text-surface-300"
    >
      <p>{`Call ${heard} "${name}" in every segment of this document that is not reviewed yet, and in its later ones.`}</p>
      <label class="flex items-center gap-2">
        <input type="checkbox" checked={enroll} onChange={(e) => setEnroll(e.currentTarget.checked)} />
        Learn this voice as {name} for later meetings
      </label>
      {error !== '' && (
        <p role="alert" class="text-red-400">
          {error}
        </p>
      )}
      <div class="flex gap-2">
        <button
          type="button"
          class={`${BUTTON} flex items-center gap-1 bg-primary-600 text-white hover:bg-primary-500`}
          disabled={busy}
          onClick={() => void apply()}
        >
          {busy && <LoaderCircle size={12} class="animate-spin" />}
          Apply
        </button>
        <button
          type="button"
          class={`${BUTTON} bg-surface-700 text-surface-200 hover:bg-surface-600`}
          disabled={busy}
          onClick={() => setOpen(false)}
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
