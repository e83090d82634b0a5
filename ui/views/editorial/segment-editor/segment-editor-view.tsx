// One segment under review: its video, waveform and transport, its transcript being corrected,
// and the index and annotation panels. Opening it tells the server the review has started.
import { CircleCheck, LoaderCircle } from 'lucide-preact';
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { useLocation, useParams } from 'wouter-preact';
import { Alert } from '../../../components/alert';
import { useLeaveGuard } from '../../../components/leave-guard';
import { useLive } from '../../../components/use-live';
import { useAppStore } from '../../../store/app-store';
import { getWaveform, listDocumentSegments, renameSpeaker, startReview, type Peak } from '../api';
import { AnnotationTimeline } from '../marks/annotation-timeline';
import { IndexPointsPanel } from '../marks/index-points-panel';
import { useEditorBindings, useHotkeys } from '../player/hotkeys';
import { usePlayer } from '../player/player';
import type { EditorialSegment } from '../types';
import { EditorFooter } from './editor-footer';
import { EditorHeader } from './editor-header';
import { PlayerColumn } from './player-column';
import { addRow, deleteRow, isReadOnly, nameVoice, splitRow, updateRow } from './rows';
import { TranscriptCard } from './transcript-card';
import type { RowActions } from './transcript-row';
import { useReviewEdits } from './use-review-edits';

export const LEAVE_QUESTION = 'This segment has changes that are not saved yet. Leave and lose them?';

export function SegmentEditorView() {
  const { docId = '', segmentId = '' } = useParams<{ docId: string; segmentId: string }>();
  const editorName = useAppStore((s) => s.editorName);
  // A fresh editor for every segment and name: nothing of one opening leaks into the next.
  return (
    <SegmentEditor
      key={`${docId}/${segmentId}/${editorName}`}
      docId={docId}
      segmentId={segmentId}
      editorName={editorName}
    />
  );
}

interface SegmentEditorProps {
  docId: string;
  segmentId: string;
  editorName: string;
}

function SegmentEditor({ docId, segmentId, editorName }: SegmentEditorProps) {
  const [, navigate] = useLocation();
  const [segment, setSegment] = useState<EditorialSegment | null>(null);
  const [peaks, setPeaks] = useState<Peak[]>([]);
  const [indexShown, setIndexShown] = useState(false);
  const [annotationsShown, setAnnotationsShown] = useState(false);
  const [named, setNamed] = useState('');
  const player = usePlayer();
  const backToWorkspace = useCallback(() => navigate(`/editorial/${docId}`), [navigate, docId]);
  const edits = useReviewEdits({ segmentId, editorName, loaded: segment !== null, onSubmitted: backToWorkspace });
  const { load, edit } = edits;

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    listDocumentSegments(docId).then(
      (segments) => {
        const found = segments.find((s) => s.id === segmentId);
        if (!current() || !found) return;
        setSegment(found);
        load(found.transcript_segments, !isReadOnly(found, editorName));
      },
      (err: unknown) => console.warn('Failed to load segment:', err),
    );
    if (editorName !== '') startReview(segmentId, editorName).catch(() => undefined);
    getWaveform(segmentId).then(
      (answer) => current() && setPeaks(answer),
      () => current() && setPeaks([]),
    );
  }, [docId, segmentId, editorName, load, live]);

  useLeaveGuard(edits.dirty, LEAVE_QUESTION, edits.discard);

  const bindings = useEditorBindings(editorName);
  useHotkeys(bindings, {
    play_pause: player.togglePlay,
    rewind: () => player.rewind(5),
    forward: () => player.forward(5),
    save: edits.save,
  });

  const { seek } = player;
  const actions = useMemo<RowActions>(
    () => ({
      change: (key, change) => edit((rows) => updateRow(rows, key, change)),
      split: (key) => edit((rows) => splitRow(rows, key)),
      remove: (key) => edit((rows) => deleteRow(rows, key)),
      seek,
      nameEverywhere: async (heard, name, enroll) => {
        const done = await renameSpeaker(segmentId, editorName, heard, name, enroll);
        // The server renamed the stored rows; these may hold edits not saved yet, so they take
        // the name here as well and are saved as usual.
        edit((rows) => nameVoice(rows, heard, name));
        setNamed(namedText(heard, name, done.segments.length, done.enrolled));
      },
    }),
    [edit, seek, segmentId, editorName],
  );

  if (segment === null) {
    return (
      <div class="flex items-center justify-center gap-2 p-16 text-surface-400">
        <LoaderCircle size={20} class="animate-spin" />
        Loading segment...
      </div>
    );
  }

  const readOnly = isReadOnly(segment, editorName);
  const columns = indexShown ? 'lg:grid-cols-3' : 'lg:grid-cols-2';
  return (
    <div class="mx-auto w-full max-w-7xl p-6">
      <EditorHeader
        segment={segment}
        indexShown={indexShown}
        annotationsShown={annotationsShown}
        onBack={backToWorkspace}
        onToggleIndex={() => setIndexShown((shown) => !shown)}
        onToggleAnnotations={() => setAnnotationsShown((shown) => !shown)}
      />
      {edits.error !== '' && <Alert class="mt-4">{edits.error}</Alert>}
      {edits.success !== '' && <SuccessBanner text={edits.success} />}
      {named !== '' && <SuccessBanner text={named} />}
      <div class={`mt-4 grid grid-cols-1 gap-4 ${columns}`}>
        <PlayerColumn
          segment={segment}
          player={player}
          peaks={peaks}
          bindings={bindings}
          belowVideo={
            annotationsShown && player.duration > 0 ? (
              <AnnotationTimeline
                documentId={docId}
                editorName={editorName}
                currentTime={player.currentTime}
                duration={player.duration}
                onSeek={seek}
              />
            ) : undefined
          }
        />
        <TranscriptCard
          rows={edits.rows}
          readOnly={readOnly}
          lastSaved={edits.lastSaved}
          actions={actions}
          onAdd={() => edit(addRow)}
        />
        {indexShown && (
          <div class="min-w-0 self-start rounded-xl border border-surface-700 bg-surface-900 p-4">
            <IndexPointsPanel
              documentId={docId}
              editorName={editorName}
              currentTime={player.currentTime}
              onSeek={seek}
            />
          </div>
        )}
      </div>
      {!readOnly && (
        <EditorFooter
          dirty={edits.dirty}
          everSaved={edits.lastSaved !== null}
          failure={edits.failure}
          saving={edits.saving}
          submitting={edits.submitting}
          bindings={bindings}
          onSave={edits.save}
          onSubmit={edits.submit}
        />
      )}
    </div>
  );
}

function namedText(heard: string, name: string, segments: number, enrolled: boolean): string {
  const where = `${segments} segment${segments === 1 ? '' : 's'} not reviewed yet`;
  const later = enrolled ? ' The server will recognise the voice in later meetings.' : '';
  return `${heard} is now "${name}" in ${where} and in the document's later segments.${later}`;
}

function SuccessBanner({ text }: { text: string }) {
  return (
    <div
      role="status"
      class="mt-4 flex items-center gap-3 rounded-lg border border-emerald-500/20 bg-emerald-500/10 p-3 text-sm text-emerald-400"
    >
      <CircleCheck size={16} class="shrink-0" />
      {text}
    </div>
  );
}
