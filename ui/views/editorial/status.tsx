// How the editorial statuses look: the document label with its colour and icon, the segment badge.
import { CircleCheck, CircleHelp, ClipboardList, Clock, LoaderCircle, type LucideIcon } from 'lucide-preact';

interface DocumentLook {
  label: string;
  /** Text colour of the label and icon. */
  color: string;
  Icon: LucideIcon;
}

const DOCUMENT_LOOKS: Record<string, DocumentLook> = {
  ingesting: { label: 'Ingesting', color: 'text-yellow-400', Icon: Clock },
  review: { label: 'In Review', color: 'text-blue-400', Icon: ClipboardList },
  merging: { label: 'Merging', color: 'text-purple-400', Icon: LoaderCircle },
  complete: { label: 'Complete', color: 'text-emerald-400', Icon: CircleCheck },
};

/** A status the client does not know shows as sent, in grey. */
function documentLook(status: string): DocumentLook {
  if (Object.prototype.hasOwnProperty.call(DOCUMENT_LOOKS, status)) return DOCUMENT_LOOKS[status];
  return { label: status === '' ? 'Unknown' : status, color: 'text-surface-400', Icon: CircleHelp };
}

export function DocumentStatusLabel({ status }: { status: string }) {
  const { label, color, Icon } = documentLook(status);
  return (
    <span
      class={`flex shrink-0 items-center gap-1.5 text-sm ${color}`}
      data-testid="document-status"
      data-status={status}
    >
      <Icon size={14} />
      {label}
    </span>
  );
}

const SEGMENT_BADGES: Record<string, { label: string; tone: string }> = {
  pending: { label: 'Pending', tone: 'bg-surface-600 text-surface-200' },
  available: { label: 'Available', tone: 'bg-emerald-500/20 text-emerald-300' },
  claimed: { label: 'Claimed', tone: 'bg-yellow-500/20 text-yellow-300' },
  in_review: { label: 'In Review', tone: 'bg-blue-500/20 text-blue-300' },
  reviewed: { label: 'Reviewed', tone: 'bg-emerald-500/20 text-emerald-300' },
  // The server's own: a file it could not transcribe.
  failed: { label: 'Failed', tone: 'bg-red-500/20 text-red-300' },
};

export function SegmentBadge({ status }: { status: string }) {
  const known = Object.prototype.hasOwnProperty.call(SEGMENT_BADGES, status);
  const { label, tone } = known
    ? SEGMENT_BADGES[status]
    : { label: status === '' ? 'Unknown' : status, tone: 'bg-surface-700 text-surface-300' };
  return (
    <span
      class={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium ${tone}`}
      data-testid="segment-badge"
      data-status={status}
    >
      {status === 'reviewed' && <CircleCheck size={12} />}
      {label}
    </span>
  );
}
