// The marks of one document as a panel shows them: loaded when the panel opens and whenever the
// document changes, reloaded on demand. A failed load keeps what was shown.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';

export function useDocumentMarks<T>(documentId: string, list: (documentId: string) => Promise<T[]>, what: string) {
  const [marks, setMarks] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  // Only the latest load may apply its answer: an earlier one can arrive after it, or after the
  // document changed or the panel closed.
  const latest = useRef<object | null>(null);

  const reload = useCallback(async () => {
    const load = {};
    latest.current = load;
    setLoading(true);
    try {
      const answer = await list(documentId);
      if (load === latest.current) setMarks(answer);
    } catch (error) {
      console.warn(`Failed to load ${what}:`, error);
    } finally {
      if (load === latest.current) setLoading(false);
    }
  }, [documentId, list, what]);

  useEffect(() => {
    void reload();
    return () => {
      latest.current = null;
    };
  }, [reload]);

  return { marks, setMarks, loading, reload };
}
