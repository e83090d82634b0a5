// The members of the server's answers that the journeys read; the rest is kept as sent.

export interface WireRow {
  start: number;
  end: number;
  speaker: string;
  text: string;
  [member: string]: unknown;
}

export interface WireSegment {
  id: string | number;
  segment_index: number;
  status: string;
  original_filename: string;
  has_video?: boolean;
  error?: string;
  transcript_segments: WireRow[];
}

export interface WireDocument {
  id: string | number;
  name: string;
  status: string;
}
