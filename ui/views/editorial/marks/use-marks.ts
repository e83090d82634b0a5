// The marks of one document as a panel shows them: loaded when the panel opens and whenever the
// document changes, reloaded on demand. A failed load keeps what was shown.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { useLive } from '../../../components/use-live';

export function useDocumentMarks<T>(documentId: string, list: (documentId: string) => Promise<T[]>, what: string) {
  const [marks, setMarks] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  // Only the latest load may apply its answer: an earlier one can arrive after it, or after the
  // document changed or the panel closed.
  const loads = useLive();

  const reload = useCallback(async () => {
    const latest = loads.latest();
    setLoading(true);
    try {
      const answer = await list(documentId);
      if (latest()) setMarks(answer);
    } catch (error) {
      console.warn(`Failed to load ${what}:`, error);
    } finally {
      if (latest()) setLoading(false);
    }
  }, [documentId, list, what, loads]);

  useEffect(() => void reload(), [reload]);

  return { marks, setMarks, loading, reload };
}
