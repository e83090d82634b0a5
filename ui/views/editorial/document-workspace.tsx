// One document: its review progress, its segments with their claims, and the merge with its exports.
import { ChevronLeft, Clock, LoaderCircle } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useLocation, useParams } from 'wouter-preact';
import { errorMessage } from '../../client/api-client';
import { Alert } from '../../components/alert';
import { noticeWhileAway } from '../../components/desktop-notice';
import { EmptyState } from '../../components/empty-state';
import { IconButton } from '../../components/icon-button';
import { useLive } from '../../components/use-live';
import { appStore, useAppStore } from '../../store/app-store';
import { claimSegment, getDocument, mergeDocument, releaseSegment, type ExportFiles } from './api';
import { ProgressBar } from './document-card';
import { MergeCard } from './merge-card';
import { SegmentRow } from './segment-row';
import { reviewProgress, type EditorialDocument, type EditorialSegment } from './types';

export const WORKSPACE_POLL_MS = 5_000;

export function DocumentWorkspaceView() {
  const { docId = '' } = useParams<{ docId: string }>();
  const [, navigate] = useLocation();
  const editorName = useAppStore((s) => s.editorName);
  const segments = useAppStore((s) => s.documentSegments);
  const [doc, setDoc] = useState<EditorialDocument | null>(null);
  const [merging, setMerging] = useState(false);
  const [exportFiles, setExportFiles] = useState<ExportFiles | null>(null);
  const [error, setError] = useState('');
  // The visit of the document shown: answers for any other, or after leaving, are dropped.
  const visits = useLive();
  const visit = useRef<() => boolean>(() => false);

  const loadDocument = async (id: string, current: () => boolean) => {
    try {
      const answer = await getDocument(id);
      if (current()) setDoc(answer);
    } catch (err) {
      console.warn('Failed to load document:', err);
    }
  };

  useEffect(() => {
    const current = visits.latest();
    visit.current = current;
    setDoc(null);
    setExportFiles(null);
    setError('');
    setMerging(false);
    const poll = () => {
      void loadDocument(docId, current);
      void appStore.getState().loadDocumentSegments(docId);
    };
    poll();
    const timer = setInterval(poll, WORKSPACE_POLL_MS);
    return () => clearInterval(timer);
  }, [docId, visits]);

  /** Claim and release: on success the segments are reloaded, on failure the message shows. */
  const act = async (label: string, fallback: string, send: () => Promise<void>) => {
    const id = docId;
    const current = visit.current;
    setError('');
    try {
      await send();
      void appStore.getState().loadDocumentSegments(id);
    } catch (err) {
      console.error(label, err);
      if (current()) setError(errorMessage(err) || fallback);
    }
  };

  const grab = (segment: EditorialSegment) => {
    const name = appStore.getState().editorName;
    if (name.trim() === '') {
      setError('Please set your name on the Editorial dashboard first.');
      return;
    }
    void act('Claim failed:', 'Failed to claim segment', () => claimSegment(segment.id, name));
  };

  const release = (segment: EditorialSegment) =>
    void act('Release failed:', 'Failed to release segment', () =>
      releaseSegment(segment.id, appStore.getState().editorName),
    );

  const merge = async () => {
    const id = docId;
    const current = visit.current;
    const name = doc?.name || id;
    // A long merge may end after the user went to another program, or to another view.
    const tell = (title: string, body: string) =>
      noticeWhileAway({ title, body, path: `/editorial/${id}`, tag: `merge-${id}` }, navigate);
    setMerging(true);
    setError('');
    try {
      const files = await mergeDocument(id);
      tell('Merge complete', `${name}: exports and captions are ready`);
      if (!current()) return;
      setExportFiles(files);
      void loadDocument(id, current);
    } catch (err) {
      console.error('Merge failed:', err);
      const message = errorMessage(err) || 'Merge failed';
      tell('Merge failed', `${name}: ${message}`);
      if (current()) setError(message);
    } finally {
      if (current()) setMerging(false);
    }
  };

  if (doc === null) {
    return (
      <div class="flex items-center justify-center gap-2 p-16 text-surface-400">
        <LoaderCircle size={20} class="animate-spin" />
        Loading document...
      </div>
    );
  }

  const allReviewed = segments.length > 0 && segments.every((s) => s.status === 'reviewed');
  const percent = reviewProgress(doc.reviewed_segments, doc.total_segments);
  const open = (segment: EditorialSegment) => navigate(`/editorial/${docId}/segment/${segment.id}`);

  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <div class="flex items-center gap-3">
        <IconButton title="Back" onClick={() => navigate('/editorial')}>
          <ChevronLeft size={20} />
        </IconButton>
        <h1 class="min-w-0 truncate text-xl font-semibold text-surface-100">{doc.name}</h1>
      </div>

      <div class="mt-4 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3" data-testid="progress-card">
        <div class="mb-2 flex items-center justify-between text-sm text-surface-300">
          <span>{`Progress: ${doc.reviewed_segments}/${doc.total_segments} segments reviewed`}</span>
          <span class="font-medium text-surface-100">{`${percent}%`}</span>
        </div>
        <ProgressBar percent={percent} />
      </div>

      {error !== '' && <Alert class="mt-4">{error}</Alert>}

      {(allReviewed || doc.status === 'complete') && (
        <MergeCard doc={doc} exportFiles={exportFiles} merging={merging} onMerge={() => void merge()} />
      )}

      {segments.length > 0 ? (
        <div class="mt-4 flex flex-col gap-2">
          {segments.map((segment) => (
            <SegmentRow
              key={segment.id}
              segment={segment}
              editorName={editorName}
              onGrab={grab}
              onRelease={release}
              onOpen={open}
            />
          ))}
        </div>
      ) : (
        <EmptyState icon={Clock}>
          <p class="text-sm">No segments yet. Waiting for files to be ingested...</p>
        </EmptyState>
      )}
    </div>
  );
}
