// Every meeting the server holds, as a list or a month grid, and the form that creates one. The
// list comes by pages, newest first, drawn as a windowed list: the next page is asked for as its
// end comes near.
import { Calendar, CalendarDays, Globe, List, LoaderCircle, Lock, Plus } from 'lucide-preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { EmptyState } from '../../components/empty-state';
import { MeetingSummary } from '../../components/meeting-summary';
import { memo } from '../../components/memo';
import { PageHeader } from '../../components/page-header';
import { useLive } from '../../components/use-live';
import { VirtualList } from '../../components/virtual-list';
import { listMeetings } from './api';
import { MeetingCalendar } from './meeting-calendar';
import { emptyDraft, NewMeetingForm, type MeetingDraft } from './new-meeting-form';
import { meetingStatusClass } from './status';
import type { Meeting } from './types';

type Mode = 'list' | 'calendar';

/** Meetings asked for at a time. */
export const MEETINGS_PAGE = 200;

const meetingKey = (m: Meeting) => m.id;

export function MeetingsView() {
  const [, navigate] = useLocation();
  const [meetings, setMeetings] = useState<Meeting[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [mode, setMode] = useState<Mode>('list');
  const [formOpen, setFormOpen] = useState(false);
  // The form's entries, kept while it is closed; they draw nothing here.
  const draft = useRef<MeetingDraft>(emptyDraft());
  const fetching = useRef(false);

  const live = useLive();
  useEffect(() => {
    listMeetings({ limit: MEETINGS_PAGE })
      .then((page) => {
        if (!live()) return;
        setMeetings(page.meetings);
        setTotal(page.total);
      })
      .catch((error) => console.warn('Failed to load meetings:', error))
      .finally(() => live() && setLoading(false));
  }, [live]);

  const more = useCallback(() => {
    if (fetching.current || meetings.length >= total) return;
    fetching.current = true;
    listMeetings({ limit: MEETINGS_PAGE, offset: meetings.length })
      .then((page) => {
        if (!live()) return;
        // A meeting made meanwhile moves the others on: each is shown once.
        setMeetings((shown) => {
          const ids = new Set(shown.map(meetingKey));
          return [...shown, ...page.meetings.filter((m) => !ids.has(m.id))];
        });
        setTotal(page.total);
      })
      .catch((error) => console.warn('Failed to load meetings:', error))
      .finally(() => (fetching.current = false));
  }, [live, meetings.length, total]);

  const open = useCallback((id: string) => navigate(`/meetings/${id}`), [navigate]);
  const renderRow = useCallback((meeting: Meeting) => <MeetingRow meeting={meeting} onOpen={open} />, [open]);

  const modeButton = (value: Mode, label: string, Icon: typeof List) => (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={mode === value}
      class={`rounded p-1.5 ${mode === value ? 'bg-primary-600 text-white' : 'text-surface-400 hover:bg-surface-800'}`}
      onClick={() => setMode(value)}
    >
      <Icon size={16} />
    </button>
  );

  return (
    <div class="mx-auto w-full max-w-5xl p-6">
      <PageHeader
        title="Meetings"
        actions={
          <>
            <div class="flex gap-1 rounded-lg border border-surface-700 bg-surface-900 p-1">
              {modeButton('list', 'List view', List)}
              {modeButton('calendar', 'Calendar view', CalendarDays)}
            </div>
            <button
              type="button"
              class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700"
              onClick={() => setFormOpen((shown) => !shown)}
            >
              <Plus size={16} />
              New Meeting
            </button>
          </>
        }
      />

      {formOpen && (
        <NewMeetingForm
          draft={draft.current}
          onDraft={(entries) => (draft.current = entries)}
          onCancel={() => setFormOpen(false)}
          onCreated={(meeting) => {
            draft.current = { ...draft.current, title: '' };
            setFormOpen(false);
            open(meeting.id);
          }}
        />
      )}

      {loading ? (
        <div class="flex items-center justify-center gap-2 py-16 text-sm text-surface-400">
          <LoaderCircle size={20} class="animate-spin text-primary-400" />
          Loading meetings...
        </div>
      ) : mode === 'calendar' ? (
        <MeetingCalendar onOpen={open} />
      ) : meetings.length === 0 ? (
        <EmptyState icon={Calendar}>
          <p>No meetings yet. Create one to get started.</p>
        </EmptyState>
      ) : (
        <VirtualList items={meetings} itemKey={meetingKey} renderItem={renderRow} estimate={84} onEnd={more} />
      )}
    </div>
  );
}

const MeetingRow = memo(function MeetingRow({ meeting, onOpen }: { meeting: Meeting; onOpen: (id: string) => void }) {
  return (
    <div class="pb-2">
      <button
        type="button"
        data-testid="meeting-row"
        class="flex w-full items-center justify-between gap-4 rounded-lg border border-surface-700 bg-surface-900 p-4 text-left hover:bg-surface-800/50"
        onClick={() => onOpen(meeting.id)}
      >
        <MeetingSummary {...meeting} />
        <div class="flex shrink-0 items-center gap-2">
          {meeting.is_public ? (
            <Globe size={14} class="text-emerald-400" aria-label="Public" />
          ) : (
            <Lock size={14} class="text-surface-500" aria-label="Not public" />
          )}
          <span
            data-testid="status-pill"
            class={`rounded-full px-2 py-0.5 text-xs ${meetingStatusClass(meeting.status)}`}
          >
            {meeting.status}
          </span>
        </div>
      </button>
    </div>
  );
});
