// The colours of meeting statuses, attendance and votes, each a fixed table, and the one wording
// of a motion's status (the server's minutes word it the same).

const MEETING_STATUS_PILLS: Record<string, string> = {
  draft: 'bg-surface-600 text-surface-300',
  live: 'bg-red-500/20 text-red-300',
  adjourned: 'bg-yellow-500/20 text-yellow-300',
  published: 'bg-emerald-500/20 text-emerald-300',
  // The draft tag's text: the muted grey does not stand out enough from this background.
  archived: 'bg-surface-600 text-surface-300',
};

/** A status the client does not know is drawn as a draft. */
export function meetingStatusClass(status: string): string {
  return Object.hasOwn(MEETING_STATUS_PILLS, status) ? MEETING_STATUS_PILLS[status] : MEETING_STATUS_PILLS.draft;
}

export const ATTENDANCE_BUTTONS = [
  { value: 'present', label: 'Present', chosen: 'bg-emerald-600 text-white' },
  { value: 'absent', label: 'Absent', chosen: 'bg-red-600 text-white' },
  { value: 'excused', label: 'Excused', chosen: 'bg-yellow-600 text-white' },
  { value: 'late', label: 'Late', chosen: 'bg-orange-600 text-white' },
  { value: 'remote', label: 'Remote', chosen: 'bg-blue-600 text-white' },
] as const;

export const VOTE_BUTTONS = [
  { value: 'yea', label: 'Yea', chosen: 'bg-emerald-600 text-white' },
  { value: 'nay', label: 'Nay', chosen: 'bg-red-600 text-white' },
  { value: 'abstain', label: 'Abstain', chosen: 'bg-yellow-600 text-white' },
  { value: 'recused', label: 'Recused', chosen: 'bg-purple-600 text-white' },
] as const;

export const UNCHOSEN_BUTTON = 'bg-surface-700 text-surface-400 hover:bg-surface-600';

const MOTION_STATUS_LABELS: Record<string, string> = {
  passed: 'Passed',
  failed: 'Failed',
  tabled: 'Tabled',
  withdrawn: 'Withdrawn',
  no_quorum: 'No quorum',
  pending: 'Pending',
};

/** "no_quorum" reads "No quorum"; a status the client does not know reads as a sentence. */
export function motionStatusLabel(status: string): string {
  if (Object.hasOwn(MOTION_STATUS_LABELS, status)) return MOTION_STATUS_LABELS[status];
  const words = status.replaceAll('_', ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}
