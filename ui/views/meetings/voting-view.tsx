// Motions of a meeting and the votes of those present on them. The outcome is the server's: the
// panel only tallies for display and shows the status it is given.
import { Gavel, LoaderCircle, Plus } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useParams } from 'wouter-preact';
import { EmptyState } from '../../components/empty-state';
import { Field } from '../../components/field';
import { afterSent } from '../../components/sent-text';
import { useLive } from '../../components/use-live';
import { BackHeader } from './back-header';
import { bulkRecordVotes, createMotion, listAgenda, listAttendees, listMotions, listVotes } from './api';
import { ChoiceButtons } from './choice-buttons';
import { motionStatusLabel, VOTE_BUTTONS } from './status';
import type { AgendaItem, Attendee } from '../../client/meeting-parts';
import { countsAsPresent, type Motion, type Vote } from './types';

/** Votes being made, and the motion they belong to: they are never recorded for another. */
interface Choices {
  motionId: string;
  /** False until the motion's recorded votes have been asked for and answered (or refused). */
  ready: boolean;
  values: Record<string, string>;
}

export function tallies(values: Record<string, string>): Record<string, number> {
  const counts: Record<string, number> = { yea: 0, nay: 0, abstain: 0, recused: 0 };
  for (const value of Object.values(values)) if (value !== '') counts[value] = (counts[value] ?? 0) + 1;
  return counts;
}

function noChoices(voters: Attendee[]): Record<string, string> {
  return Object.fromEntries(voters.map((v) => [v.id, '']));
}

export function VotingView() {
  const { meetingId = '' } = useParams<{ meetingId: string }>();
  const [voters, setVoters] = useState<Attendee[]>([]);
  const [motions, setMotions] = useState<Motion[]>([]);
  const [agenda, setAgenda] = useState<AgendaItem[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [choices, setChoices] = useState<Choices | null>(null);
  const [recording, setRecording] = useState(false);
  const [motionText, setMotionText] = useState('');
  const [agendaItemId, setAgendaItemId] = useState('');
  const [movedBy, setMovedBy] = useState('');
  const [secondedBy, setSecondedBy] = useState('');
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selected;

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    Promise.all([listAttendees(meetingId), listMotions(meetingId), listAgenda(meetingId)])
      .then(([attendees, m, a]) => {
        if (!current()) return;
        setVoters(attendees.filter((x) => countsAsPresent(x.attendance)));
        setMotions(m);
        setAgenda(a);
      })
      .catch((error) => console.warn('Failed to load voting panel:', error));
  }, [meetingId, live]);

  const select = async (motionId: string) => {
    setSelected(motionId);
    selectedRef.current = motionId;
    setChoices({ motionId, ready: false, values: noChoices(voters) });
    let held: Vote[] = [];
    try {
      held = await listVotes(meetingId, motionId);
    } catch (error) {
      console.warn('Failed to load votes:', error);
    }
    if (selectedRef.current !== motionId) return;
    const values = noChoices(voters);
    for (const vote of held) values[vote.attendee_id] = vote.vote;
    setChoices({ motionId, ready: true, values });
  };

  const create = async () => {
    if (motionText.trim() === '') return;
    const sent = { motion_text: motionText, agenda_item_id: agendaItemId, moved_by: movedBy, seconded_by: secondedBy };
    let motion: Motion;
    try {
      motion = await createMotion(meetingId, sent);
    } catch (error) {
      console.error('Create motion failed:', error);
      return;
    }
    setMotions((list) => [...list, motion]);
    setSelected(motion.id);
    selectedRef.current = motion.id;
    setMotionText((shown) => afterSent(shown, sent.motion_text));
    setMovedBy((shown) => afterSent(shown, sent.moved_by));
    setSecondedBy((shown) => afterSent(shown, sent.seconded_by));
    setChoices({ motionId: motion.id, ready: true, values: noChoices(voters) });
  };

  const record = async () => {
    if (selected === null || choices === null || choices.motionId !== selected || !choices.ready) return;
    const motionId = choices.motionId;
    const votes = Object.entries(choices.values)
      .filter(([, vote]) => vote !== '')
      .map(([attendee_id, vote]) => ({ attendee_id, vote }));
    setRecording(true);
    try {
      await bulkRecordVotes(meetingId, motionId, votes);
      setMotions(await listMotions(meetingId));
    } catch (error) {
      console.error('Record votes failed:', error);
    } finally {
      setRecording(false);
    }
  };

  const choose = (attendeeId: string, vote: string) =>
    setChoices((c) => (c && c.ready ? { ...c, values: { ...c.values, [attendeeId]: vote } } : c));

  const current = choices !== null && choices.motionId === selected ? choices : null;
  const counts = tallies(current?.values ?? {});

  return (
    <div class="mx-auto w-full max-w-6xl p-6">
      <BackHeader meetingId={meetingId} title="Voting Panel" />
      {/* Narrow windows put the votes under the motions rather than squeeze both. */}
      <div class="grid gap-6 lg:grid-cols-3">
        <section class="flex min-w-0 flex-col gap-2">
          <h2 class="font-medium text-surface-200">Motions</h2>
          {motions.map((motion) => (
            <button
              key={motion.id}
              type="button"
              data-testid="motion-entry"
              aria-pressed={motion.id === selected}
              class={`w-full rounded-lg border px-3 py-2 text-left ${
                motion.id === selected
                  ? 'border-primary-500 bg-primary-600/20 text-primary-300'
                  : 'border-surface-700 bg-surface-900 text-surface-200 hover:bg-surface-800/50'
              }`}
              onClick={() => void select(motion.id)}
            >
              <div class="truncate text-sm">{motion.motion_text}</div>
              <div class="mt-0.5 text-xs text-surface-500">
                {motionStatusLabel(motion.status)}
                {motion.moved_by ? ` · by ${motion.moved_by}` : ''}
              </div>
            </button>
          ))}
          <div class="mt-2 flex flex-col gap-2 rounded-lg border border-surface-700 bg-surface-900 p-3">
            <Field
              as="textarea"
              rows={2}
              placeholder="Motion text..."
              value={motionText}
              onInput={(e) => setMotionText(e.currentTarget.value)}
            />
            <Field
              as="select"

              aria-label="Agenda item"
              value={agendaItemId}
              onChange={(e) => setAgendaItemId(e.currentTarget.value)}
            >
              <option value="">No agenda item</option>
              {agenda.map((item) => (
                <option key={item.id} value={item.id}>
                  {item.title}
                </option>
              ))}
            </Field>
            <div class="flex gap-2">
              <Field placeholder="Moved by" value={movedBy} onInput={(e) => setMovedBy(e.currentTarget.value)} />
              <Field
                placeholder="Seconded by"
                value={secondedBy}
                onInput={(e) => setSecondedBy(e.currentTarget.value)}
              />
            </div>
            <button
              type="button"
              disabled={motionText.trim() === ''}
              class="flex w-full items-center justify-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
              onClick={() => void create()}
            >
              <Plus size={16} />
              Create Motion
            </button>
          </div>
        </section>
        <section class="min-w-0 lg:col-span-2">
          {selected === null ? (
            <EmptyState icon={Gavel}>
              <p>Select or create a motion to record votes</p>
            </EmptyState>
          ) : (
            <div class="flex flex-col gap-2">
              <div class="flex items-center justify-between">
                <h2 class="font-medium text-surface-200">Votes</h2>
                <div class="flex gap-4 text-sm" data-testid="tallies">
                  <span class="text-emerald-400">{`Yea: ${counts.yea}`}</span>
                  <span class="text-red-400">{`Nay: ${counts.nay}`}</span>
                  <span class="text-yellow-400">{`Abstain: ${counts.abstain}`}</span>
                </div>
              </div>
              {current !== null && !current.ready && (
                <p class="flex items-center gap-2 text-sm text-surface-400">
                  <LoaderCircle size={14} class="animate-spin text-primary-400" />
                  Loading votes...
                </p>
              )}
              {voters.map((voter) => (
                <div
                  key={voter.id}
                  data-testid="voter-row"
                  class="flex items-center justify-between gap-3 rounded-lg border border-surface-700 bg-surface-900 px-4 py-2"
                >
                  <span class="text-surface-100">{voter.name}</span>
                  <fieldset disabled={current === null || !current.ready}>
                    <ChoiceButtons
                      choices={VOTE_BUTTONS}
                      current={current?.values[voter.id]}
                      label={`Vote of ${voter.name}`}
                      onChoose={(vote) => choose(voter.id, vote)}
                    />
                  </fieldset>
                </div>
              ))}
              <button
                type="button"
                disabled={recording}
                class="mt-2 flex items-center justify-center gap-2 self-start rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
                onClick={() => void record()}
              >
                {recording ? <LoaderCircle size={16} class="animate-spin" /> : <Gavel size={16} />}
                Record Votes
              </button>
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
