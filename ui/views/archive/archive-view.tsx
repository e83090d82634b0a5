// The reading room of published meetings: one month at a time, optionally one body, and a search
// of what was said.
import { Archive, Calendar, ChevronLeft, ChevronRight, Globe, LoaderCircle } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { EmptyState } from '../../components/empty-state';
import { MeetingSummary } from '../../components/meeting-summary';
import { useLive } from '../../components/use-live';
import { formatMinutesSeconds } from '../../frame/format';
import { listArchiveBodies, listArchiveMeetings, searchArchive, type ArchiveSearchFilters } from './api';
import { ArchiveSearchBar } from './archive-search-bar';
import { monthLabel, stepMonth, type YearMonth } from './archive-time';
import type { ArchiveMeeting, ArchiveSearchHit } from './types';

export function resultCount(n: number): string {
  return `${n} result${n === 1 ? '' : 's'}`;
}

function thisMonth(): YearMonth {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() + 1 };
}

export function ArchiveView() {
  const [, navigate] = useLocation();
  const [meetings, setMeetings] = useState<ArchiveMeeting[]>([]);
  const [loading, setLoading] = useState(true);
  const [bodies, setBodies] = useState<string[]>([]);
  const [body, setBody] = useState('');
  const [hits, setHits] = useState<ArchiveSearchHit[] | null>(null);
  const [when, setWhen] = useState<YearMonth>(thisMonth);
  // Answers for a month or body no longer on display, or for an earlier search, are dropped.
  const loads = useLive();
  const searches = useLive();

  useEffect(() => {
    const latest = loads.latest();
    setLoading(true);
    listArchiveMeetings({ body_name: body, year: when.year, month: when.month })
      .then((page) => {
        if (latest()) setMeetings(page.meetings);
      })
      .catch((error) => console.warn('Failed to load archive:', error))
      .finally(() => {
        if (latest()) setLoading(false);
      });
    listArchiveBodies()
      .then((list) => {
        if (latest()) setBodies(list);
      })
      .catch((error) => console.warn('Failed to load archive bodies:', error));
  }, [body, when.year, when.month, loads]);

  const search = async (query: string, filters: ArchiveSearchFilters) => {
    const latest = searches.latest();
    if (query.trim() === '') {
      setHits(null);
      return;
    }
    try {
      const results = await searchArchive(query, filters);
      if (latest()) setHits(results);
    } catch (error) {
      console.warn('Archive search failed:', error);
    }
  };

  const stepper = (label: string, step: 1 | -1, Icon: typeof ChevronLeft) => (
    <button
      type="button"
      title={label}
      aria-label={label}
      class="rounded p-1.5 text-surface-400 hover:bg-surface-800 hover:text-surface-100"
      onClick={() => setWhen((w) => stepMonth(w, step))}
    >
      <Icon size={18} />
    </button>
  );

  return (
    <div class="mx-auto w-full max-w-5xl p-6">
      <header class="mb-6 flex items-center gap-3">
        <Archive size={24} class="text-primary-400" />
        <h1 class="text-xl font-semibold text-surface-100">Meeting Archive</h1>
      </header>
      <ArchiveSearchBar bodies={bodies} onSearch={(q, f) => void search(q, f)} />

      {hits !== null ? (
        <div>
          <p class="mb-3 text-sm text-surface-400">{resultCount(hits.length)}</p>
          <div class="flex flex-col gap-2">
            {hits.map((hit, i) => (
              <button
                key={i}
                type="button"
                data-testid="archive-hit"
                class="w-full rounded-lg border border-surface-700 bg-surface-900 p-4 text-left hover:bg-surface-800/50"
                onClick={() => navigate(`/archive/${hit.document_id}`)}
              >
                <div class="text-xs text-primary-400">{hit.document_name}</div>
                <p class="mt-1 text-sm text-surface-200">{hit.text}</p>
                <div class="mt-1 text-xs text-surface-500">{`${hit.speaker} | ${formatMinutesSeconds(hit.start)}`}</div>
              </button>
            ))}
          </div>
          <button type="button" class="mt-3 text-xs text-primary-400 hover:underline" onClick={() => setHits(null)}>
            Clear search
          </button>
        </div>
      ) : (
        <div>
          <div class="mb-4 flex items-center justify-between gap-4">
            <div>
              {bodies.length > 0 && (
                <select
                  aria-label="Body"
                  class="rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100"
                  value={body}
                  onChange={(e) => setBody(e.currentTarget.value)}
                >
                  <option value="">All bodies</option>
                  {bodies.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              )}
            </div>
            <div class="flex items-center gap-1">
              {stepper('Previous month', -1, ChevronLeft)}
              <span data-testid="archive-month" class="w-24 text-center text-sm font-medium text-surface-200">
                {monthLabel(when)}
              </span>
              {stepper('Next month', 1, ChevronRight)}
            </div>
          </div>
          {loading ? (
            <div class="flex justify-center py-16">
              <LoaderCircle size={24} class="animate-spin text-primary-400" aria-label="Loading" />
            </div>
          ) : meetings.length === 0 ? (
            <EmptyState icon={Calendar}>
              <p>No published meetings for this period.</p>
            </EmptyState>
          ) : (
            <div class="flex flex-col gap-2">
              {meetings.map((meeting) => (
                <button
                  key={meeting.id}
                  type="button"
                  data-testid="archive-card"
                  class="flex w-full items-center justify-between gap-4 rounded-lg border border-surface-700 bg-surface-900 p-4 text-left hover:bg-surface-800/50"
                  onClick={() => navigate(`/archive/${meeting.id}`)}
                >
                  <MeetingSummary {...meeting} />
                  <Globe size={16} class="shrink-0 text-emerald-400" />
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
