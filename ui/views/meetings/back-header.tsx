// The head of the views under one meeting: the way back to the meeting, and the view's heading.
import { ChevronLeft } from 'lucide-preact';
import { useLocation } from 'wouter-preact';

export function BackHeader({ meetingId, title }: { meetingId: string; title: string }) {
  const [, navigate] = useLocation();
  return (
    <header class="mb-6 flex items-center gap-3">
      <button
        type="button"
        title="Back to meeting"
        aria-label="Back to meeting"
        class="rounded p-1 text-surface-400 hover:bg-surface-800 hover:text-surface-100"
        onClick={() => navigate(`/meetings/${meetingId}`)}
      >
        <ChevronLeft size={20} />
      </button>
      <h1 class="text-xl font-semibold text-surface-100">{title}</h1>
    </header>
  );
}
