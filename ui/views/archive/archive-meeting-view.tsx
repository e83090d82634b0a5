// One published meeting: its video in parts, the transcript in step with playback, captions, and
// the index, agenda and attendees, whose times jump in the current part.
import { ChevronLeft, Captions, Download } from 'lucide-preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLocation, useParams } from 'wouter-preact';
import { useLive } from '../../components/use-live';
import { api } from '../../client/api-client';
import { datePart } from '../../frame/format';
import type { AgendaItem, Attendee } from '../../client/meeting-parts';
import type { TranscriptSegment } from '../../client/transcript';
import { archiveCaptionUrl, getArchiveMeeting, getArchiveTranscript, getArchiveVideoSegments } from './api';
import { SidePanels } from './archive-side-panels';
import { ActiveSegmentFinder } from './archive-time';
import { ArchiveTranscript } from './archive-transcript';
import type { ArchiveIndexPoint, ArchiveMeeting, ArchiveVideoSegment } from './types';

export function ArchiveMeetingView() {
  const { meetingId = '' } = useParams<{ meetingId: string }>();
  const [, navigate] = useLocation();
  const [meeting, setMeeting] = useState<ArchiveMeeting | null>(null);
  const [attendees, setAttendees] = useState<Attendee[]>([]);
  const [agenda, setAgenda] = useState<AgendaItem[]>([]);
  const [indexPoints, setIndexPoints] = useState<ArchiveIndexPoint[]>([]);
  const [segments, setSegments] = useState<TranscriptSegment[]>([]);
  const [parts, setParts] = useState<ArchiveVideoSegment[]>([]);
  const [part, setPart] = useState(0);
  const [time, setTime] = useState(0);
  const [captions, setCaptions] = useState(false);
  const video = useRef<HTMLVideoElement>(null);

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    getArchiveMeeting(meetingId)
      .then((detail) => {
        if (!current()) return;
        setMeeting(detail.meeting);
        setAttendees(detail.attendees);
        setAgenda(detail.agenda);
        setIndexPoints(detail.index_points);
      })
      .catch((error) => console.warn('Failed to load archive meeting:', error));
    getArchiveTranscript(meetingId)
      .then((list) => current() && setSegments(list))
      .catch((error) => console.warn('Failed to load archive transcript:', error));
    getArchiveVideoSegments(meetingId)
      .then((list) => current() && setParts(list))
      .catch((error) => console.warn('Failed to load archive video:', error));
  }, [meetingId, live]);

  const finder = useMemo(() => new ActiveSegmentFinder(segments), [segments]);
  const active = finder.indexAt(time);
  const source = parts[part] ? api.absoluteUrl(parts[part].video_url) : undefined;

  const follow = useCallback((e: Event) => setTime((e.currentTarget as HTMLVideoElement).currentTime), []);

  const seek = useCallback((t: number) => {
    const player = video.current;
    if (!player) return;
    player.currentTime = t;
    player.play().catch(() => {});
  }, []);

  if (meeting === null) return <p class="p-6 text-sm text-surface-400">Loading...</p>;

  const facts = [
    meeting.body_name,
    meeting.scheduled_start === undefined ? undefined : datePart(meeting.scheduled_start),
  ].filter((v) => v !== undefined && v !== '');
  const caption = captions && active >= 0 ? segments[active] : undefined;

  return (
    <div class="mx-auto w-full max-w-7xl p-6">
      <header class="mb-6 flex items-start gap-3">
        <button
          type="button"
          title="Back to archive"
          aria-label="Back to archive"
          class="mt-1 rounded p-1 text-surface-400 hover:bg-surface-800 hover:text-surface-100"
          onClick={() => navigate('/archive')}
        >
          <ChevronLeft size={20} />
        </button>
        <div class="min-w-0">
          <h1 class="break-words text-xl font-semibold text-surface-100">{meeting.title}</h1>
          {facts.length > 0 && (
            <p class="mt-1 flex gap-3 text-xs text-surface-400">
              {facts.map((f) => (
                <span key={f}>{f}</span>
              ))}
            </p>
          )}
        </div>
      </header>
      {/* Narrow windows give the player the whole width; the side panels go under it. */}
      <div class="grid gap-6 lg:grid-cols-3">
        <div class="min-w-0 lg:col-span-2">
          <div class="relative aspect-video overflow-hidden rounded-lg bg-black">
            {source !== undefined ? (
              <video
                ref={video}
                data-testid="archive-video"
                aria-label={parts.length >= 2 ? `Recording, part ${part + 1}` : 'Recording'}
                class="h-full w-full"
                src={source}
                controls
                onTimeUpdate={follow}
                // A new part's video sends no time update until it plays: take its start from its load.
                onEmptied={follow}
                onLoadedMetadata={follow}
              />
            ) : (
              <div class="flex h-full items-center justify-center bg-surface-900 text-sm text-surface-500">
                No video available
              </div>
            )}
            {caption && (
              <div
                data-testid="archive-caption"
                class="pointer-events-none absolute inset-x-0 bottom-20 mx-auto w-fit max-w-[80%] rounded bg-black/80 px-3 py-1 text-center text-sm text-white"
              >
                {`[${caption.speaker}] ${caption.text}`}
              </div>
            )}
          </div>
          {parts.length >= 2 && (
            <div class="mt-2 flex gap-2 overflow-x-auto" role="group" aria-label="Video parts">
              {parts.map((p, i) => (
                <button
                  key={p.id}
                  type="button"
                  aria-pressed={i === part}
                  class={`shrink-0 rounded px-3 py-1 text-sm ${
                    i === part ? 'bg-primary-600 text-white' : 'bg-surface-800 text-surface-300 hover:bg-surface-700'
                  }`}
                  onClick={() => setPart(i)}
                >
                  {`Part ${i + 1}`}
                </button>
              ))}
            </div>
          )}
          <div class="mt-3 flex items-center gap-3">
            <button
              type="button"
              aria-pressed={captions}
              class={`flex items-center gap-2 rounded-lg border px-3 py-1.5 text-sm ${
                captions
                  ? 'border-primary-500 bg-primary-600/20 text-primary-400'
                  : 'border-surface-600 text-surface-300 hover:bg-surface-800'
              }`}
              onClick={() => setCaptions((c) => !c)}
            >
              <Captions size={16} />
              Captions
            </button>
            <a
              href={archiveCaptionUrl(meetingId, 'vtt')}
              // Present and empty: the file keeps the name the server gives it.
              download=""
              class="flex items-center gap-1 text-sm text-primary-400 hover:underline"
            >
              <Download size={14} />
              VTT
            </a>
          </div>
          <ArchiveTranscript segments={segments} active={active} onSeek={seek} />
        </div>
        <SidePanels indexPoints={indexPoints} agenda={agenda} attendees={attendees} onSeek={seek} />
      </div>
    </div>
  );
}
