// One document of the list: in progress with its review bar, or completed.
import { CircleCheck, FileText } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { formatRelativeTime } from '../../frame/format';
import { DocumentStatusLabel } from './status';
import { reviewProgress, type EditorialDocument } from './types';

interface CardProps {
  doc: EditorialDocument;
  onOpen: (doc: EditorialDocument) => void;
}

const CARD =
  'block w-full rounded-xl border border-surface-700 bg-surface-900 px-4 py-3 text-left transition-colors hover:border-surface-600 hover:bg-surface-800';

/** A bar filled in the accent colour to a whole per cent. */
export function ProgressBar({ percent }: { percent: number }) {
  return (
    <div class="h-1.5 w-full overflow-hidden rounded-full bg-surface-800">
      <div
        class="h-full rounded-full bg-primary-500 transition-[width] duration-300"
        data-testid="progress-fill"
        style={{ width: `${Math.min(100, Math.max(0, percent))}%` }}
      />
    </div>
  );
}

/** The card's frame and first line: an icon and the name at the left, something at the right. */
interface CardFrameProps extends CardProps {
  icon: ComponentChildren;
  right: ComponentChildren;
  children: ComponentChildren;
}

function Card({ doc, onOpen, icon, right, children }: CardFrameProps) {
  return (
    <button type="button" class={CARD} data-testid="document-card" onClick={() => onOpen(doc)}>
      <div class="flex items-center justify-between gap-3">
        <span class="flex min-w-0 items-center gap-2 text-surface-100">
          {icon}
          <span class="truncate font-medium" data-testid="document-name">
            {doc.name}
          </span>
        </span>
        {right}
      </div>
      {children}
    </button>
  );
}

export function InProgressCard(props: CardProps) {
  const { doc } = props;
  return (
    <Card
      {...props}
      icon={<FileText size={16} class="shrink-0 text-surface-400" />}
      right={<DocumentStatusLabel status={doc.status} />}
    >
      <div class="mt-2 flex items-center gap-3">
        <div class="flex-1">
          <ProgressBar percent={reviewProgress(doc.reviewed_segments, doc.total_segments)} />
        </div>
        <span class="shrink-0 text-xs text-surface-400" data-testid="document-count">
          {`${doc.reviewed_segments}/${doc.total_segments} segments`}
        </span>
      </div>
      {doc.updated_at !== '' && (
        <p class="mt-1.5 text-xs text-surface-500">{`Updated ${formatRelativeTime(doc.updated_at)}`}</p>
      )}
    </Card>
  );
}

export function CompletedCard(props: CardProps) {
  const { doc } = props;
  return (
    <Card
      {...props}
      icon={<CircleCheck size={16} class="shrink-0 text-emerald-400" />}
      right={
        <span class="shrink-0 text-xs text-surface-400" data-testid="document-count">
          {`${doc.total_segments} segments`}
        </span>
      }
    >
      {doc.completed_at !== undefined && (
        <p class="mt-1.5 text-xs text-surface-500">{`Completed ${formatRelativeTime(doc.completed_at)}`}</p>
      )}
    </Card>
  );
}
