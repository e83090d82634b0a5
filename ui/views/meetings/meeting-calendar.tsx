// The month grid of the meetings list: weeks in rows, each meeting a chip on its scheduled day.
// It asks the server for the month it shows (and once for the meetings without a date). One day
// cell holds the keyboard focus; the arrow keys move it by days and weeks, Page Up and Page Down
// by months, Enter opens the day's first meeting.
import { ChevronLeft, ChevronRight } from 'lucide-preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLive } from '../../components/use-live';
import { listMeetings } from './api';
import {
  WEEKDAYS,
  addDays,
  addMonths,
  dayKey,
  monthTitle,
  monthWeeks,
  parseDayKey,
  today,
  type Day,
} from './month-grid';
import { meetingStatusClass } from './status';
import type { Meeting } from './types';

interface MeetingCalendarProps {
  onOpen: (meetingId: string) => void;
}

const KEY_STEPS: Record<string, (d: Day) => Day> = {
  ArrowLeft: (d) => addDays(d, -1),
  ArrowRight: (d) => addDays(d, 1),
  ArrowUp: (d) => addDays(d, -7),
  ArrowDown: (d) => addDays(d, 7),
  PageUp: (d) => addMonths(d, -1),
  PageDown: (d) => addMonths(d, 1),
};

export function MeetingCalendar({ onOpen }: MeetingCalendarProps) {
  const now = useMemo(today, []);
  const [focused, setFocused] = useState<Day>(now);
  const [meetings, setMeetings] = useState<Meeting[]>([]);
  const [unscheduled, setUnscheduled] = useState<Meeting[]>([]);
  const focusWanted = useRef(false);
  const grid = useRef<HTMLDivElement>(null);

  const month = dayKey(focused).slice(0, 7);
  const live = useLive();
  useEffect(() => {
    // Stepping months quickly: only the answer for the month on display is shown.
    const latest = live.latest();
    listMeetings({ month })
      .then((page) => latest() && setMeetings(page.meetings))
      .catch((error) => console.warn('Failed to load meetings:', error));
  }, [live, month]);
  useEffect(() => {
    listMeetings({ unscheduled: true })
      .then((page) => live() && setUnscheduled(page.meetings))
      .catch((error) => console.warn('Failed to load meetings:', error));
  }, [live]);

  const byDay = useMemo(() => {
    const map = new Map<string, Meeting[]>();
    for (const meeting of meetings) {
      const day = meeting.scheduled_start === undefined ? undefined : parseDayKey(meeting.scheduled_start);
      if (day === undefined) continue;
      const key = dayKey(day);
      map.set(key, [...(map.get(key) ?? []), meeting]);
    }
    return map;
  }, [meetings]);

  // Layout effect: the focus must follow before the next key arrives.
  useLayoutEffect(() => {
    if (!focusWanted.current) return;
    focusWanted.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-day="${dayKey(focused)}"]`)?.focus();
  }, [focused]);

  const moveTo = (day: Day, focus: boolean) => {
    focusWanted.current = focus;
    setFocused(day);
  };

  const onKeyDown = (event: KeyboardEvent, day: Day) => {
    const step = KEY_STEPS[event.key];
    if (step) {
      event.preventDefault();
      moveTo(step(day), true);
    } else if (event.key === 'Enter' && event.target === event.currentTarget) {
      const first = byDay.get(dayKey(day))?.[0];
      if (first) onOpen(first.id);
    }
  };

  const todayKey = dayKey(now);
  const focusedKey = dayKey(focused);
  const navButton = (label: string, offset: number, Icon: typeof ChevronLeft) => (
    <button
      type="button"
      title={label}
      aria-label={label}
      class="rounded p-1.5 text-surface-400 hover:bg-surface-800 hover:text-surface-100"
      onClick={() => moveTo(addMonths(focused, offset), false)}
    >
      <Icon size={18} />
    </button>
  );

  return (
    <div class="rounded-lg border border-surface-700 bg-surface-900 p-4">
      <div class="mb-3 flex items-center justify-between">
        {navButton('Previous month', -1, ChevronLeft)}
        <h2 class="font-medium text-surface-100" aria-live="polite">
          {monthTitle(focused.year, focused.month)}
        </h2>
        {navButton('Next month', 1, ChevronRight)}
      </div>
      <div role="grid" aria-label={monthTitle(focused.year, focused.month)} ref={grid}>
        <div role="row" class="grid grid-cols-7 gap-1 pb-1">
          {WEEKDAYS.map((name) => (
            <div key={name} role="columnheader" class="text-center text-xs text-surface-500">
              {name}
            </div>
          ))}
        </div>
        {monthWeeks(focused.year, focused.month).map((week, i) => (
          <div key={i} role="row" class="grid grid-cols-7 gap-1 pb-1">
            {week.map((day, j) => {
              if (day === null) return <div key={j} role="gridcell" class="min-h-20" />;
              const key = dayKey(day);
              const isToday = key === todayKey;
              const isFocused = key === focusedKey;
              const dayMeetings = byDay.get(key) ?? [];
              return (
                <div
                  key={j}
                  role="gridcell"
                  data-day={key}
                  tabIndex={isFocused ? 0 : -1}
                  aria-current={isToday ? 'date' : undefined}
                  aria-selected={isFocused}
                  class="flex min-h-20 flex-col gap-1 rounded border border-surface-800 p-1 focus:border-primary-500 focus:outline-none"
                  onKeyDown={(e) => onKeyDown(e, day)}
                  onClick={() => moveTo(day, true)}
                >
                  <span
                    class={`self-end rounded-full px-1.5 text-xs ${
                      isToday ? 'bg-primary-600 font-semibold text-white' : 'text-surface-400'
                    }`}
                  >
                    {day.day}
                  </span>
                  {dayMeetings.map((meeting) => (
                    <MeetingChip key={meeting.id} meeting={meeting} tabbable={isFocused} onOpen={onOpen} />
                  ))}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      {unscheduled.length > 0 && (
        <div class="mt-3 flex flex-wrap items-center gap-2 border-t border-surface-800 pt-3">
          <span class="text-xs text-surface-500">Not scheduled:</span>
          {unscheduled.map((meeting) => (
            <MeetingChip key={meeting.id} meeting={meeting} tabbable onOpen={onOpen} />
          ))}
        </div>
      )}
    </div>
  );
}

function MeetingChip({
  meeting,
  tabbable,
  onOpen,
}: {
  meeting: Meeting;
  tabbable: boolean;
  onOpen: (id: string) => void;
}) {
  return (
    <button
      type="button"
      data-testid="meeting-chip"
      tabIndex={tabbable ? 0 : -1}
      title={`${meeting.title} (${meeting.status})`}
      class={`truncate rounded px-1.5 py-0.5 text-left text-tiny ${meetingStatusClass(meeting.status)}`}
      onClick={(e) => {
        e.stopPropagation();
        onOpen(meeting.id);
      }}
    >
      {meeting.title}
    </button>
  );
}
