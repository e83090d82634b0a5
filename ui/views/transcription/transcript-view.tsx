// One job's transcript: speakers in their colours, the filter, Copy, downloads, voice enrolment.
import { Search } from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { errorMessage } from '../../client/api-client';
import { Alert } from '../../components/alert';
import { useLive } from '../../components/use-live';
import { appStore, useAppStore } from '../../store/app-store';
import { jobKey, serverOf } from '../../store/servers';
import { SpeakerChips, VoicePanel } from './speaker-panel';
import { enrollSpeaker } from './api';
import { TranscriptBody, makePalette } from './transcript-body';
import { TranscriptHeader } from './transcript-header';
import {
  NAME_LIMIT,
  NAME_TOO_LONG,
  type SearchIndex,
  allIndices,
  buildSearchIndex,
  copyText,
  filterIndices,
  nameSuggestions,
} from './transcript-text';
import type { TranscriptSegment } from '../../client/transcript';

export const COPIED_MS = 2_000;

const NO_SEGMENTS: TranscriptSegment[] = [];
const NO_SPEAKERS: string[] = [];

/** The transcript of the job `jobId` of the server `serverId` (store/servers.ts). */
export function TranscriptView({ jobId, serverId }: { jobId: string; serverId: string }) {
  const [, navigate] = useLocation();
  const key = jobKey(serverId, jobId);
  const result = useAppStore((s) => s.results[key]);
  const title = useAppStore(
    (s) => s.jobs.find((j) => j.id === jobId && serverOf(j) === serverId)?.original_filename ?? '',
  );
  const profiles = useAppStore((s) => s.profiles);

  const [filter, setFilter] = useState('');
  const [enrolling, setEnrolling] = useState<string | null>(null);
  const [typed, setTyped] = useState('');
  const [copied, setCopied] = useState(false);
  const [suggestionsOpen, setSuggestionsOpen] = useState(false);
  // Names the server matched are there from the first frame, so the rows never flash raw labels.
  const [names, setNames] = useState<Record<string, string>>(() => ({ ...result?.speaker_matches }));
  const [enrolError, setEnrolError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const loaded = result !== undefined;
  useEffect(() => {
    if (!loaded) void appStore.getState().loadResult(jobId, serverId);
  }, [jobId, serverId, loaded]);

  const matches = result?.speaker_matches;
  useEffect(() => {
    if (!matches) return;
    const known = (old: Record<string, string>) =>
      Object.keys(matches).every(
        (label) => Object.prototype.hasOwnProperty.call(old, label) && old[label] === matches[label],
      );
    setNames((old) => (known(old) ? old : { ...old, ...matches }));
  }, [matches]);

  const segments = result?.segments ?? NO_SEGMENTS;
  const speakers = result?.speakers ?? NO_SPEAKERS;
  const palette = useMemo(() => makePalette(speakers), [speakers]);
  // The filter's lower-case copies are made once the first rows are on screen, not before; a
  // keystroke sooner than that makes them itself.
  const searchIndex = useMemo(() => {
    let built: SearchIndex | undefined;
    return () => (built ??= buildSearchIndex(segments));
  }, [segments]);
  useEffect(() => {
    const timer = setTimeout(searchIndex, 0);
    return () => clearTimeout(timer);
  }, [searchIndex]);

  // A longer filter that extends the previous one only needs to look at what the previous kept.
  const last = useRef<{ index: SearchIndex; needle: string; shown: number[] } | null>(null);
  const shown = useMemo(() => {
    if (filter === '') return allIndices(segments.length);
    const index = searchIndex();
    const needle = filter.toLowerCase();
    const prev = last.current;
    const within =
      prev && prev.index === index && prev.needle !== '' && needle.startsWith(prev.needle) ? prev.shown : undefined;
    const next = filterIndices(index, filter, within);
    last.current = { index, needle, shown: next };
    return next;
  }, [searchIndex, filter, segments.length]);

  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copyTimer.current), []);
  const onCopy = () => {
    if (!result) return;
    const text = copyText(segments, names);
    try {
      navigator.clipboard?.writeText(text).catch(() => {});
    } catch {
      // Not reported: "Copied" is shown regardless.
    }
    setCopied(true);
    clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (box.current && event.target instanceof Node && box.current.contains(event.target)) return;
      setSuggestionsOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, []);

  const live = useLive();

  const toggle = (label: string) => {
    setEnrolling((open) => (open === label ? null : label));
    setTyped(Object.prototype.hasOwnProperty.call(names, label) ? names[label] : '');
    setSuggestionsOpen(false);
  };

  const enrol = async () => {
    setSuggestionsOpen(false);
    const label = enrolling;
    const name = typed.trim();
    if (label === null || jobId === '' || name === '' || sending) return;
    if (Array.from(name).length > NAME_LIMIT) {
      setEnrolError(NAME_TOO_LONG);
      return;
    }
    setEnrolError(null);
    setSending(true);
    try {
      // The recording is on the job's server, so the voice is enrolled there.
      const client = appStore.getState().clientOf(serverId);
      if (client === undefined) throw new Error('The server of this job is no longer listed');
      await enrollSpeaker(jobId, label, name, client);
    } catch (error) {
      if (live()) {
        setEnrolError(errorMessage(error) || 'Enrollment failed');
        setSending(false);
      }
      return;
    }
    // The result is asked for again too: its speaker_matches now hold the name, and the cached
    // copy is what the transcript shows when it is opened again.
    const store = appStore.getState();
    await Promise.all([store.refreshProfiles(), store.loadResult(jobId, serverId)]);
    if (!live()) return;
    setSending(false);
    setNames((old) => ({ ...old, [label]: name }));
    setEnrolling(null);
    setTyped('');
  };

  return (
    <div class="mx-auto w-full max-w-6xl p-6">
      <TranscriptHeader
        jobId={jobId}
        serverId={serverId}
        title={title}
        result={result}
        copied={copied}
        onBack={() => navigate('/results')}
        onCopy={onCopy}
      />
      {speakers.length > 0 && <SpeakerChips speakers={speakers} names={names} palette={palette} onToggle={toggle} />}
      {enrolling !== null && (
        <VoicePanel
          key={enrolling}
          label={enrolling}
          typed={typed}
          suggestions={nameSuggestions(profiles, typed)}
          suggestionsOpen={suggestionsOpen}
          error={enrolError}
          busy={sending}
          boxRef={box}
          onType={(name) => {
            setTyped(name);
            setSuggestionsOpen(true);
          }}
          onFocus={() => setSuggestionsOpen(true)}
          onChoose={(name) => {
            setTyped(name);
            setSuggestionsOpen(false);
          }}
          onCloseSuggestions={() => setSuggestionsOpen(false)}
          onSave={() => void enrol()}
          onCancel={() => {
            setEnrolling(null);
            setEnrolError(null);
            setSuggestionsOpen(false);
          }}
        />
      )}
      <div class="relative mb-4">
        <Search size={16} class="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-surface-500" />
        <input
          type="text"
          placeholder="Search transcript..."
          class="w-full rounded-lg border border-surface-600 bg-surface-800 py-2 pl-9 pr-3 text-sm text-surface-100 placeholder:text-surface-500 focus:border-primary-500 focus:outline-none"
          value={filter}
          onInput={(event) => setFilter((event.currentTarget as HTMLInputElement).value)}
        />
      </div>
      {!result ? (
        <p class="text-sm text-surface-400">Loading...</p>
      ) : result._error !== undefined ? (
        <Alert title="Failed to load result">{result._error}</Alert>
      ) : (
        <TranscriptBody segments={segments} shown={shown} names={names} palette={palette} />
      )}
    </div>
  );
}
