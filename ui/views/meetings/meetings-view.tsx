// Every meeting the server holds, as a list or a month grid, and the form that creates one.
import { Calendar, CalendarDays, Globe, List, LoaderCircle, Lock, Plus } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { EmptyState } from '../../components/empty-state';
import { MeetingSummary } from '../../components/meeting-summary';
import { PageHeader } from '../../components/page-header';
import { useLive } from '../../components/use-live';
import { createMeeting, listMeetings } from './api';
import { MeetingCalendar } from './meeting-calendar';
import { NewMeetingForm } from './new-meeting-form';
import { meetingStatusClass } from './status';
import type { Meeting } from './types';

type Mode = 'list' | 'calendar';

export function MeetingsView() {
  const [, navigate] = useLocation();
  const [meetings, setMeetings] = useState<Meeting[]>([]);
  const [loading, setLoading] = useState(true);
  const [mode, setMode] = useState<Mode>('list');
  const [formOpen, setFormOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [meetingType, setMeetingType] = useState('regular');
  const [bodyName, setBodyName] = useState('');
  const [creating, setCreating] = useState(false);

  const live = useLive();
  useEffect(() => {
    listMeetings()
      .then((list) => live() && setMeetings(list))
      .catch((error) => console.warn('Failed to load meetings:', error))
      .finally(() => live() && setLoading(false));
  }, [live]);

  const create = async () => {
    if (title.trim() === '' || creating) return;
    setCreating(true);
    try {
      const meeting = await createMeeting(title, meetingType, bodyName);
      setFormOpen(false);
      setTitle('');
      navigate(`/meetings/${meeting.id}`);
    } catch (error) {
      console.error('Create meeting failed:', error);
    } finally {
      setCreating(false);
    }
  };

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
              onClick={() => setFormOpen((open) => !open)}
            >
              <Plus size={16} />
              New Meeting
            </button>
          </>
        }
      />

      {formOpen && (
        <NewMeetingForm
          title={title}
          meetingType={meetingType}
          bodyName={bodyName}
          creating={creating}
          onTitle={setTitle}
          onMeetingType={setMeetingType}
          onBodyName={setBodyName}
          onCancel={() => setFormOpen(false)}
          onCreate={() => void create()}
        />
      )}

      {loading ? (
        <div class="flex items-center justify-center gap-2 py-16 text-sm text-surface-400">
          <LoaderCircle size={20} class="animate-spin text-primary-400" />
          Loading meetings...
        </div>
      ) : mode === 'calendar' ? (
        <MeetingCalendar meetings={meetings} onOpen={(id) => navigate(`/meetings/${id}`)} />
      ) : meetings.length === 0 ? (
        <EmptyState icon={Calendar}>
          <p>No meetings yet. Create one to get started.</p>
        </EmptyState>
      ) : (
        <div class="flex flex-col gap-2">
          {meetings.map((meeting) => (
            <MeetingRow key={meeting.id} meeting={meeting} onOpen={() => navigate(`/meetings/${meeting.id}`)} />
          ))}
        </div>
      )}
    </div>
  );
}

function MeetingRow({ meeting, onOpen }: { meeting: Meeting; onOpen: () => void }) {
  return (
    <button
      type="button"
      data-testid="meeting-row"
      class="flex w-full items-center justify-between gap-4 rounded-lg border border-surface-700 bg-surface-900 p-4 text-left hover:bg-surface-800/50"
      onClick={onOpen}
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
  );
}
