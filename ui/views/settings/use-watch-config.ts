// The state of the watch-folder section: the configuration as saved on the server, the working
// copy with the user's edits, and the save with its passing message.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useLive } from '../../components/use-live';
import { errorMessage } from '../../client/api-client';
import { getWatchConfig, updateWatchConfig, type WatchConfig } from './api';

export const MESSAGE_MS = 3000;

export interface WatchState {
  saved: WatchConfig | null;
  working: WatchConfig | null;
  saving: boolean;
  message: { kind: 'ok' | 'err'; text: string } | null;
  changed: boolean;
  edit: (key: string, value: unknown) => void;
  save: () => Promise<void>;
}

export function useWatchConfig(): WatchState {
  const [saved, setSaved] = useState<WatchConfig | null>(null);
  const [working, setWorking] = useState<WatchConfig | null>(null);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<WatchState['message']>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const live = useLive();

  useEffect(() => {
    getWatchConfig()
      .then((config) => {
        if (!live() || config === undefined) return;
        setSaved(config);
        setWorking(config);
      })
      .catch((error) => console.warn('Failed to load watch folder settings:', error));
    return () => clearTimeout(timer.current);
  }, [live]);

  const save = async () => {
    if (working === null) return;
    setSaving(true);
    setMessage(null);
    try {
      const stored = (await updateWatchConfig(working)) ?? null;
      if (!live()) return;
      setSaved(stored);
      setWorking(stored);
      setMessage({ kind: 'ok', text: 'Saved' });
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
    } catch (error) {
      if (live()) setMessage({ kind: 'err', text: errorMessage(error) || 'Save failed' });
    } finally {
      if (live()) setSaving(false);
    }
  };

  return {
    saved,
    working,
    saving,
    message,
    changed: JSON.stringify(working) !== JSON.stringify(saved),
    // A new record with the one member replaced keeps the member's place, so "changed" compares fairly.
    edit: (key, value) => setWorking((w) => (w === null ? w : { ...w, [key]: value })),
    save,
  };
}
