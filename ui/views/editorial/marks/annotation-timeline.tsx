// The segment editor's annotations: a strip of markers over the video's length, and the list of
// those still open. Absent while the video does not know its length.
import { Bookmark, Check, CircleHelp, Flag, MessageSquare, TriangleAlert, type LucideIcon } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { errorMessage } from '../../../client/api-client';
import { afterSent } from '../../../components/sent-text';
import { formatMinutesSeconds } from '../../../frame/format';
import { createAnnotation, listAnnotations, resolveAnnotation } from './api';
import { KindChoice, LabelField, MarkError, NO_EDITOR_NAME, RowAction } from './controls';
import { ANNOTATION_TYPES, annotationTypeColor, type Annotation } from './types';
import { useDocumentMarks } from './use-marks';

export interface AnnotationTimelineProps {
  documentId: string;
  editorName: string;
  /** The player's position, stamped on new annotations. */
  currentTime: number;
  /** The video's length in seconds; 0 while unknown. */
  duration: number;
  /** The player's seek, which also starts playback. */
  onSeek: (seconds: number) => void;
}

const ICONS: Record<string, LucideIcon> = {
  bookmark: Bookmark,
  flag: Flag,
  note: MessageSquare,
  correction: TriangleAlert,
  question: CircleHelp,
};

function TypeIcon({ type, color, size = 14 }: { type: string; color?: string; size?: number }) {
  const Icon = ICONS[type] ?? Bookmark;
  return <Icon size={size} color={color} class="shrink-0" />;
}

/** Left edge of a marker in per cent of the strip; a time past the end stays inside it. */
export function markerLeft(time: number, duration: number): number {
  return Math.max(0, Math.min((time / duration) * 100, 98));
}

const listAll = (documentId: string) => listAnnotations(documentId);
const TYPE_NAMES = ANNOTATION_TYPES.map((t) => t.type);

function Marker({
  annotation,
  duration,
  onSeek,
}: {
  annotation: Annotation;
  duration: number;
  onSeek: (t: number) => void;
}) {
  const [hovered, setHovered] = useState(false);
  return (
    <div
      class="absolute inset-y-0 w-0.5"
      style={{ left: `${markerLeft(annotation.video_timestamp, duration)}%` }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <button
        type="button"
        data-testid="annotation-marker"
        title={`${annotation.annotation_type}: ${annotation.label}`}
        aria-label={`${annotation.annotation_type}: ${annotation.label}`}
        class="block h-full w-full cursor-pointer"
        style={{ backgroundColor: annotation.color, opacity: 0.7 }}
        onClick={() => onSeek(annotation.video_timestamp)}
      />
      {hovered && (
        <div
          data-testid="annotation-popup"
          class="pointer-events-none absolute bottom-full left-1/2 z-10 mb-1 flex -translate-x-1/2 items-center gap-1 whitespace-nowrap rounded bg-surface-700 px-2 py-1 text-xs text-surface-100 shadow-lg"
        >
          <TypeIcon type={annotation.annotation_type} color={annotation.color} size={12} />
          <span>{annotation.label}</span>
          {annotation.resolved && <Check size={12} class="text-emerald-400" aria-label="Resolved" />}
        </div>
      )}
    </div>
  );
}

export function AnnotationTimeline({ documentId, editorName, currentTime, duration, onSeek }: AnnotationTimelineProps) {
  const { marks: annotations, reload } = useDocumentMarks(documentId, listAll, 'annotations');
  const [adding, setAdding] = useState(false);
  const [type, setType] = useState<string>('bookmark');
  const [label, setLabel] = useState('');
  const labelNow = useRef(label);
  labelNow.current = label;
  const [refusal, setRefusal] = useState('');
  // A second Enter while the first creation is under way would make the annotation twice.
  const sending = useRef(false);

  async function add() {
    if (label.trim() === '' || sending.current) return;
    if (editorName.trim() === '') {
      setRefusal(NO_EDITOR_NAME);
      return;
    }
    const sent = label;
    sending.current = true;
    setRefusal('');
    try {
      await createAnnotation({
        document_id: documentId,
        editor_name: editorName,
        annotation_type: type,
        label: sent,
        video_timestamp: currentTime,
        color: annotationTypeColor(type),
      });
      const left = afterSent(labelNow.current, sent);
      setLabel(left);
      // The entry row stays open while it holds what was typed meanwhile.
      if (left === '') setAdding(false);
      void reload();
    } catch (error) {
      console.error('Failed to add annotation:', error);
      setRefusal(errorMessage(error) || 'The annotation was not saved');
    } finally {
      sending.current = false;
    }
  }

  async function resolve(annotation: Annotation) {
    try {
      await resolveAnnotation(annotation.id);
      void reload();
    } catch (error) {
      console.error('Failed to resolve annotation:', error);
    }
  }

  if (!(duration > 0)) return null;
  const open = annotations.filter((a) => !a.resolved);

  return (
    <section class="flex flex-col gap-2" data-testid="annotation-timeline">
      <div class="relative h-6 rounded bg-surface-800" data-testid="annotation-strip">
        {annotations.map((annotation) => (
          <Marker key={annotation.id} annotation={annotation} duration={duration} onSeek={onSeek} />
        ))}
      </div>
      <div class="flex items-center justify-between text-xs">
        <span class="text-surface-500">{`${annotations.length} annotations`}</span>
        <button type="button" class="text-primary-400 hover:text-primary-300" onClick={() => setAdding((was) => !was)}>
          + Add
        </button>
      </div>
      {adding && (
        <div class="flex items-center gap-1">
          <KindChoice label="Annotation type" value={type} kinds={TYPE_NAMES} onChange={setType} />
          <LabelField value={label} onInput={setLabel} onEnter={() => void add()} focusOnMount />
          <button
            type="button"
            class="rounded-md bg-primary-600 px-2 py-1 text-xs text-white hover:bg-primary-700"
            onClick={() => void add()}
          >
            Add
          </button>
        </div>
      )}
      <MarkError text={refusal} />
      <ul class="flex max-h-32 flex-col gap-0.5 overflow-y-auto">
        {open.map((annotation) => (
          <li
            key={annotation.id}
            data-testid="annotation-row"
            class="group flex items-center gap-2 rounded px-1 py-0.5 text-xs hover:bg-surface-800"
          >
            <TypeIcon type={annotation.annotation_type} color={annotation.color} />
            <button
              type="button"
              class="shrink-0 font-mono text-surface-400 hover:text-primary-300"
              onClick={() => onSeek(annotation.video_timestamp)}
            >
              {formatMinutesSeconds(annotation.video_timestamp)}
            </button>
            <span class="min-w-0 flex-1 truncate text-surface-200">{annotation.label}</span>
            <RowAction
              label="Resolve annotation"
              hover="hover:text-emerald-400"
              onClick={() => void resolve(annotation)}
            >
              <Check size={12} />
            </RowAction>
          </li>
        ))}
      </ul>
    </section>
  );
}
