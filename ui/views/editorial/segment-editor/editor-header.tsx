// The editor's head: back to the workspace, which segment this is, and the two panel toggles.
import { ChevronLeft, MapPin, MessageSquare } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { IconButton } from '../../../components/icon-button';
import type { EditorialSegment } from '../types';

interface ToggleProps {
  shown: boolean;
  onToggle: () => void;
  children: ComponentChildren;
}

function PanelToggle({ shown, onToggle, children }: ToggleProps) {
  return (
    <button
      type="button"
      aria-pressed={shown}
      class={`flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-sm transition-colors ${
        shown
          ? 'border-primary-500 bg-primary-600/20 text-primary-300'
          : 'border-surface-600 bg-surface-800 text-surface-300 hover:text-surface-100'
      }`}
      onClick={onToggle}
    >
      {children}
    </button>
  );
}

interface EditorHeaderProps {
  segment: EditorialSegment;
  indexShown: boolean;
  annotationsShown: boolean;
  onBack: () => void;
  onToggleIndex: () => void;
  onToggleAnnotations: () => void;
}

export function EditorHeader(props: EditorHeaderProps) {
  const { segment } = props;
  return (
    <div class="flex flex-wrap items-center gap-3">
      <IconButton title="Back" onClick={props.onBack}>
        <ChevronLeft size={20} />
      </IconButton>
      <div class="min-w-0 flex-1">
        <h1 class="truncate text-xl font-semibold text-surface-100" title={segment.original_filename}>
          {segment.original_filename}
        </h1>
        <p class="text-xs text-surface-400">{`Segment ${segment.segment_index + 1}`}</p>
      </div>
      <div class="flex shrink-0 gap-2">
        <PanelToggle shown={props.indexShown} onToggle={props.onToggleIndex}>
          <MapPin size={16} />
          {' Index'}
        </PanelToggle>
        <PanelToggle shown={props.annotationsShown} onToggle={props.onToggleAnnotations}>
          <MessageSquare size={16} />
          {' Annotations'}
        </PanelToggle>
      </div>
    </div>
  );
}
