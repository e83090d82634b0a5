// The rows of one open segment and how they reach the server: saved by hand, automatically 10 s
// after the last change, and submitted. A save that fails keeps every edit and says why; one that
// failed for a reason that may pass (server gone, network down, server error) is tried again every
// 10 s until it goes through. Every edit bumps a revision, so an edit made while a save is on its
// way stays unsaved when that save succeeds.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useLive } from '../../../components/use-live';
import { ApiError, errorMessage } from '../../../client/api-client';
import { saveEdit, submitReview } from '../api';
import type { TranscriptSegment } from '../../../client/transcript';
import { keyedRows, wireRows, type EditorRow } from './rows';

export const AUTOSAVE_MS = 10_000;
export const RETRY_MS = 10_000;
export const SUBMIT_RETURN_MS = 1_500;

/** Refusals of these rows by this server (bad rows, not the claimer) do not pass by waiting. */
export function mayPass(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.status >= 500 || error.status === 408 || error.status === 429;
}

/**
 * Unsaved rows of an editor that went away without the user agreeing to drop them (the frame
 * leaves for the connect screen when the server stays away), by segment and editor: opening the
 * segment again brings them back, still unsaved, and the autosave sends them.
 */
export const drafts = new Map<string, TranscriptSegment[]>();
const draftKey = (segmentId: string, editorName: string) => `${segmentId}\n${editorName}`;

export interface SaveFailure {
  reason: string;
  /** Whether it is tried again by itself. */
  retrying: boolean;
  /** The revision that failed to save; a later edit schedules the next try as usual. */
  revision: number;
}

interface Options {
  segmentId: string;
  editorName: string;
  /** Whether the segment has been found; before that nothing is sent. */
  loaded: boolean;
  /** Called 1.5 s after a submission has been accepted. */
  onSubmitted: () => void;
}

export function useReviewEdits({ segmentId, editorName, loaded, onSubmitted }: Options) {
  const [rows, setRowsState] = useState<EditorRow[]>([]);
  const [revision, setRevision] = useState(0);
  const [savedRevision, setSavedRevision] = useState(0);
  const [saving, setSaving] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [lastSaved, setLastSaved] = useState<number | null>(null);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [failure, setFailure] = useState<SaveFailure | null>(null);

  // What the async work reads: the rows and revision of this moment, not of the render that started it.
  const live = useRef({ rows, revision: 0, saved: 0, name: editorName, segmentId, loaded });
  live.current.name = editorName;
  live.current.segmentId = segmentId;
  live.current.loaded = loaded;
  const inFlight = useRef<Promise<void> | null>(null);
  const mounted = useLive();
  const discarded = useRef(false);
  useEffect(() => {
    // One object for the hook's whole life: the cleanup reads the segment and rows of its own moment.
    const now = live.current;
    return () => {
      if (now.revision > now.saved && !discarded.current)
        drafts.set(draftKey(now.segmentId, now.name), wireRows(now.rows));
    };
  }, []);

  const dirty = revision > savedRevision;

  /** The rows as the server has them, or a draft kept for them when `editable`. */
  const load = useCallback((segments: readonly TranscriptSegment[], editable: boolean) => {
    const key = draftKey(live.current.segmentId, live.current.name);
    const draft = editable ? drafts.get(key) : undefined;
    drafts.delete(key);
    const keyed = keyedRows(draft ?? segments);
    const rev = draft ? 1 : 0;
    live.current.rows = keyed;
    live.current.revision = rev;
    live.current.saved = 0;
    setRowsState(keyed);
    setRevision(rev);
    setSavedRevision(0);
  }, []);

  const edit = useCallback((change: (rows: EditorRow[]) => EditorRow[]) => {
    const next = change(live.current.rows);
    live.current.rows = next;
    live.current.revision += 1;
    setRowsState(next);
    setRevision(live.current.revision);
  }, []);

  // Inside the one request's turn, so that whoever waits behind it sees what it saved.
  const markSaved = (rev: number) => {
    live.current.saved = Math.max(live.current.saved, rev);
  };

  /**
   * One request at a time: a save or submission waits for the one on its way, then sends the rows
   * as they are by then.
   */
  const exclusive = async (send: () => Promise<void>) => {
    while (inFlight.current) await inFlight.current;
    const run = send().finally(() => {
      inFlight.current = null;
    });
    inFlight.current = run.catch(() => undefined);
    return run;
  };

  const save = useCallback(
    async (manual: boolean) => {
      const { segmentId: id, name } = live.current;
      if (id === '' || name === '' || !live.current.loaded) return;
      if (manual) {
        setSaving(true);
        setError('');
      }
      let sent = -1;
      try {
        await exclusive(async () => {
          // An autosave that waited behind another save may find nothing left to send.
          if (!manual && live.current.revision <= live.current.saved) return;
          sent = live.current.revision;
          await saveEdit(id, name, wireRows(live.current.rows));
          markSaved(sent);
        });
        if (sent >= 0 && mounted()) {
          setSavedRevision(live.current.saved);
          setLastSaved(Date.now());
          setFailure(null);
        }
      } catch (err) {
        console.error('Save failed:', err);
        if (!mounted()) return;
        const reason = errorMessage(err) || 'Save failed';
        setFailure({ reason, retrying: mayPass(err), revision: sent });
        if (manual) setError(reason);
      } finally {
        if (manual && mounted()) setSaving(false);
      }
    },
    [mounted],
  );

  const submit = useCallback(async () => {
    const { segmentId: id, name } = live.current;
    if (id === '' || name === '') return;
    setSubmitting(true);
    setError('');
    try {
      await exclusive(async () => {
        const sent = live.current.revision;
        await submitReview(id, name, wireRows(live.current.rows));
        markSaved(sent);
      });
      if (!mounted()) return;
      setSavedRevision(live.current.saved);
      setFailure(null);
      setSuccess('Review submitted successfully!');
    } catch (err) {
      console.error('Submit failed:', err);
      if (mounted()) setError(errorMessage(err) || 'Submit failed');
    } finally {
      if (mounted()) setSubmitting(false);
    }
  }, [mounted]);

  useEffect(() => {
    if (success === '') return;
    const timer = setTimeout(onSubmitted, SUBMIT_RETURN_MS);
    return () => clearTimeout(timer);
  }, [success, onSubmitted]);

  // The autosave: 10 s after the last change, and again 10 s after a failure that may pass.
  const waitingForChange = failure !== null && !failure.retrying && failure.revision === revision;
  useEffect(() => {
    if (!dirty || segmentId === '' || editorName === '' || waitingForChange) return;
    const timer = setTimeout(() => void save(false), failure === null ? AUTOSAVE_MS : RETRY_MS);
    return () => clearTimeout(timer);
  }, [dirty, revision, segmentId, editorName, failure, waitingForChange, save]);

  return {
    rows,
    dirty,
    saving,
    submitting,
    lastSaved,
    error,
    success,
    failure: dirty ? failure : null,
    load,
    edit,
    /** The user agreed to leave without these edits: they are not kept for a later opening. */
    discard: useCallback(() => {
      discarded.current = true;
    }, []),
    save: () => void save(true),
    submit: () => void submit(),
  };
}
