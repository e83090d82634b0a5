// One meeting: its particulars, attendees and agenda; publication and deletion; the way on to the
// roll call, the voting panel and the minutes.
import { ChevronLeft, FileText, Gavel, Globe, ListOrdered, LoaderCircle, Lock, Trash2, Users } from 'lucide-preact';
import { Fragment } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useLocation, useParams } from 'wouter-preact';
import { useLive } from '../../components/use-live';
import { capitalizeWords } from '../../frame/format';
import { MeetingTimes } from './meeting-times';
import { deleteMeeting, getMeeting, listAgenda, listAttendees, publishMeeting, unpublishMeeting } from './api';
import { AgendaPanel, AttendeesPanel, type EntryDraft } from './meeting-lists';
import { MeetingTabs, type TabEntry } from './meeting-tabs';
import type { AgendaItem, Attendee } from '../../client/meeting-parts';
import type { Meeting } from './types';

type Tab = 'details' | 'attendees' | 'agenda' | 'motions' | 'minutes';

export function MeetingDetailView() {
  const { meetingId = '' } = useParams<{ meetingId: string }>();
  const [, navigate] = useLocation();
  const [meeting, setMeeting] = useState<Meeting | null>(null);
  const [attendees, setAttendees] = useState<Attendee[]>([]);
  const [agenda, setAgenda] = useState<AgendaItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<Tab>('details');
  const [attendeeDraft, setAttendeeDraft] = useState<EntryDraft>({ text: '', kind: 'member' });
  const [itemDraft, setItemDraft] = useState<EntryDraft>({ text: '', kind: 'discussion' });
  // Only the newest load may change the view: an answer for another meeting arrives too late to count.
  const loads = useLive();
  const current = useRef(meetingId);
  current.current = meetingId;

  const load = useCallback(async () => {
    const latest = loads.latest();
    setLoading(true);
    try {
      const [m, a, g] = await Promise.all([getMeeting(meetingId), listAttendees(meetingId), listAgenda(meetingId)]);
      if (!latest()) return;
      setMeeting(m);
      setAttendees(a);
      setAgenda(g);
    } catch (error) {
      console.warn('Failed to load meeting:', error);
    } finally {
      if (latest()) setLoading(false);
    }
  }, [meetingId, loads]);

  useEffect(() => void load(), [load]);

  if (loading || meeting === null) {
    return (
      <div class="flex items-center justify-center gap-2 py-16 text-sm text-surface-400">
        <LoaderCircle size={20} class="animate-spin text-primary-400" />
        Loading meeting...
      </div>
    );
  }

  const published = meeting.status === 'published';
  const togglePublished = async () => {
    try {
      await (published ? unpublishMeeting(meetingId) : publishMeeting(meetingId));
    } catch (error) {
      console.error(published ? 'Unpublish failed:' : 'Publish failed:', error);
      return;
    }
    await load();
  };

  const remove = async () => {
    if (!window.confirm('Delete this meeting and all related data?')) return;
    try {
      await deleteMeeting(meetingId);
    } catch (error) {
      console.error('Delete failed:', error);
      return;
    }
    navigate('/meetings');
  };

  const tabs: TabEntry<Tab>[] = [
    { id: 'details', label: 'Details', icon: FileText },
    { id: 'attendees', label: `Attendees (${attendees.length})`, icon: Users },
    { id: 'agenda', label: `Agenda (${agenda.length})`, icon: ListOrdered },
    { id: 'motions', label: 'Motions & Votes', icon: Gavel },
    { id: 'minutes', label: 'Minutes', icon: FileText },
  ];

  return (
    <div class="mx-auto w-full max-w-5xl p-6">
      <div class="mb-6 flex items-start justify-between gap-4">
        <div class="flex min-w-0 items-start gap-3">
          <button
            type="button"
            title="Back to meetings"
            aria-label="Back to meetings"
            class="mt-1 rounded p-1 text-surface-400 hover:bg-surface-800 hover:text-surface-100"
            onClick={() => navigate('/meetings')}
          >
            <ChevronLeft size={20} />
          </button>
          <div class="min-w-0">
            <h1 class="break-words text-xl font-semibold text-surface-100">{meeting.title}</h1>
            <div class="mt-1 flex flex-wrap items-center gap-3 text-xs text-surface-400">
              {meeting.body_name && <span>{meeting.body_name}</span>}
              <span>{capitalizeWords(meeting.meeting_type)}</span>
              <span
                data-testid="status-tag"
                class={`rounded-full px-2 py-0.5 ${published ? 'bg-emerald-500/20 text-emerald-300' : 'bg-surface-600 text-surface-300'}`}
              >
                {meeting.status}
              </span>
            </div>
          </div>
        </div>
        <div class="flex shrink-0 items-center gap-2">
          {published ? (
            <button
              type="button"
              class="flex items-center gap-2 rounded-lg bg-surface-700 px-3 py-2 text-sm text-surface-300"
              onClick={() => void togglePublished()}
            >
              <Lock size={16} />
              Unpublish
            </button>
          ) : (
            <button
              type="button"
              class="flex items-center gap-2 rounded-lg bg-emerald-600 px-3 py-2 text-sm text-white hover:bg-emerald-500"
              onClick={() => void togglePublished()}
            >
              <Globe size={16} />
              Publish
            </button>
          )}
          <button
            type="button"
            title="Delete meeting"
            aria-label="Delete meeting"
            class="rounded-lg p-2 text-surface-400 hover:bg-red-500/20 hover:text-red-400"
            onClick={() => void remove()}
          >
            <Trash2 size={16} />
          </button>
        </div>
      </div>

      <MeetingTabs tabs={tabs} chosen={tab} onChoose={setTab}>
        {tab === 'details' && (
          <DetailsPanel
            meeting={meeting}
            onOpenDocument={(id) => navigate(`/editorial/${id}`)}
            onSaved={(m) => current.current === meetingId && setMeeting(m)}
          />
        )}
        {tab === 'attendees' && (
          <AttendeesPanel
            meetingId={meetingId}
            items={attendees}
            onChange={setAttendees}
            draft={attendeeDraft}
            onDraft={setAttendeeDraft}
            isCurrent={() => current.current === meetingId}
            onRollCall={() => navigate(`/meetings/${meetingId}/roll-call`)}
          />
        )}
        {tab === 'agenda' && (
          <AgendaPanel
            meetingId={meetingId}
            items={agenda}
            onChange={setAgenda}
            draft={itemDraft}
            onDraft={setItemDraft}
            isCurrent={() => current.current === meetingId}
          />
        )}
        {tab === 'motions' && (
          <Invitation
            icon={Gavel}
            line="Navigate to a specific agenda item to record motions and votes."
            action="Open Voting Panel"
            onAction={() => navigate(`/meetings/${meetingId}/voting`)}
          />
        )}
        {tab === 'minutes' && (
          <Invitation
            icon={FileText}
            line="Generate formal minutes from this meeting's data."
            action="Generate Minutes"
            onAction={() => navigate(`/meetings/${meetingId}/minutes`)}
          />
        )}
      </MeetingTabs>
    </div>
  );
}

interface DetailsProps {
  meeting: Meeting;
  onOpenDocument: (id: string) => void;
  onSaved: (meeting: Meeting) => void;
}

function DetailsPanel({ meeting, onOpenDocument, onSaved }: DetailsProps) {
  const rows: [string, string][] = [
    ['Type:', capitalizeWords(meeting.meeting_type)],
    ['Body:', meeting.body_name || '—'],
    ['Location:', meeting.location || '—'],
    ['Scheduled:', meeting.scheduled_start || '—'],
    ['Document:', meeting.document_id || 'Not linked'],
    ['Public:', meeting.is_public ? 'Yes' : 'No'],
  ];
  return (
    <div class="rounded-lg border border-surface-700 bg-surface-900 p-4">
      <dl class="grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-sm">
        {rows.map(([label, value]) => (
          <Fragment key={label}>
            <dt class="text-surface-400">{label}</dt>
            <dd class="break-words text-surface-200">{value}</dd>
          </Fragment>
        ))}
      </dl>
      {meeting.document_id && (
        <button
          type="button"
          class="mt-4 text-sm text-primary-400 hover:underline"
          onClick={() => onOpenDocument(meeting.document_id!)}
        >
          View linked document
        </button>
      )}
      <MeetingTimes key={meeting.id} meeting={meeting} onSaved={onSaved} />
    </div>
  );
}

interface InvitationProps {
  icon: typeof Gavel;
  line: string;
  action: string;
  onAction: () => void;
}

function Invitation({ icon: Icon, line, action, onAction }: InvitationProps) {
  return (
    <div class="flex flex-col items-center gap-4 py-12 text-center text-surface-400">
      <Icon size={48} class="opacity-40" />
      <p>{line}</p>
      <button
        type="button"
        class="rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700"
        onClick={onAction}
      >
        {action}
      </button>
    </div>
  );
}
