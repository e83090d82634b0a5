// The segment editor's index: labelled, categorised moments of the document, each a seek target.
import { LoaderCircle, MapPin, Plus, Trash2 } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { errorMessage } from '../../../client/api-client';
import { afterSent } from '../../../components/sent-text';
import { formatDuration } from '../../../frame/format';
import { createIndexPoint, deleteIndexPoint, listIndexPoints } from './api';
import { KindChoice, LabelField, MarkError, NO_EDITOR_NAME, RowAction } from './controls';
import { INDEX_POINT_CATEGORIES, type IndexPoint } from './types';
import { useDocumentMarks } from './use-marks';

export interface IndexPointsPanelProps {
  documentId: string;
  editorName: string;
  /** The player's position, stamped on new points. */
  currentTime: number;
  /** The player's seek, which also starts playback. */
  onSeek: (seconds: number) => void;
}

const listPoints = (documentId: string) => listIndexPoints(documentId);

export function IndexPointsPanel({ documentId, editorName, currentTime, onSeek }: IndexPointsPanelProps) {
  const {
    marks: points,
    setMarks: setPoints,
    loading,
    reload,
  } = useDocumentMarks(documentId, listPoints, 'index points');
  const [creating, setCreating] = useState(false);
  const [label, setLabel] = useState('');
  const [category, setCategory] = useState<string>('topic');
  const [refusal, setRefusal] = useState('');
  const blank = label.trim() === '';

  async function add() {
    if (blank || creating) return;
    if (editorName.trim() === '') {
      setRefusal(NO_EDITOR_NAME);
      return;
    }
    const sent = label;
    setCreating(true);
    setRefusal('');
    try {
      await createIndexPoint({
        document_id: documentId,
        category,
        label: sent,
        video_timestamp: currentTime,
        created_by: editorName,
      });
      setLabel((shown) => afterSent(shown, sent));
      void reload();
    } catch (error) {
      console.error('Failed to add index point:', error);
      setRefusal(errorMessage(error) || 'The index point was not saved');
    } finally {
      setCreating(false);
    }
  }

  async function remove(point: IndexPoint) {
    try {
      await deleteIndexPoint(point.id);
      setPoints((shown) => shown.filter((p) => p.id !== point.id));
    } catch (error) {
      console.error('Failed to delete index point:', error);
    }
  }

  return (
    <section class="flex flex-col gap-2" data-testid="index-points-panel">
      <div class="flex items-center justify-between">
        <h2 class="text-sm font-medium text-surface-100">Index Points</h2>
        <span class="text-xs text-surface-500">{`${points.length} points`}</span>
      </div>
      <div class="flex items-center gap-1">
        <KindChoice
          label="Category"
          class="w-24"
          value={category}
          kinds={INDEX_POINT_CATEGORIES}
          onChange={setCategory}
        />
        <LabelField value={label} onInput={setLabel} onEnter={() => void add()} />
        <button
          type="button"
          aria-label="Add index point"
          class="rounded-md bg-primary-600 p-1.5 text-white hover:bg-primary-700 disabled:opacity-50"
          disabled={creating || blank}
          onClick={() => void add()}
        >
          {creating ? <LoaderCircle size={14} class="animate-spin" /> : <Plus size={14} />}
        </button>
      </div>
      <MarkError text={refusal} />
      {loading ? (
        <div class="flex items-center gap-2 px-1 py-2 text-xs text-surface-500">
          <LoaderCircle size={14} class="animate-spin" />
          Loading...
        </div>
      ) : (
        <ul class="flex max-h-60 flex-col gap-1 overflow-y-auto">
          {points.map((point) => (
            <li
              key={point.id}
              data-testid="index-point"
              class="group flex items-center rounded bg-surface-800 hover:bg-surface-700"
            >
              <button
                type="button"
                class="flex min-w-0 flex-1 items-center gap-2 px-2 py-1.5 text-left text-xs"
                onClick={() => onSeek(point.video_timestamp)}
              >
                <MapPin size={14} class="shrink-0 text-primary-400" />
                <span class="w-14 shrink-0 font-mono text-surface-300">{formatDuration(point.video_timestamp)}</span>
                <span class="shrink-0 rounded bg-surface-700 px-1.5 py-0.5 text-[10px] text-surface-400 group-hover:bg-surface-600">
                  {point.category}
                </span>
                <span class="truncate text-surface-200">{point.label}</span>
              </button>
              <RowAction label="Delete index point" hover="mr-1 hover:text-red-400" onClick={() => void remove(point)}>
                <Trash2 size={12} />
              </RowAction>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
