// A meeting's title over its body, type and date, as the meeting lists and the archive show it.
import { capitalizeWords, datePart } from '../frame/format';

export interface MeetingSummaryProps {
  title: string;
  body_name?: string;
  meeting_type: string;
  scheduled_start?: string;
}

export function MeetingSummary({ title, body_name, meeting_type, scheduled_start }: MeetingSummaryProps) {
  return (
    <div class="min-w-0">
      <div class="truncate font-medium text-surface-100">{title}</div>
      <div class="mt-1 flex flex-wrap gap-3 text-xs text-surface-400">
        {body_name && <span>{body_name}</span>}
        <span>{capitalizeWords(meeting_type)}</span>
        {scheduled_start !== undefined && <span>{datePart(scheduled_start)}</span>}
      </div>
    </div>
  );
}
