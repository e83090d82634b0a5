import { Redirect, Route, Switch } from 'wouter-preact';
import { TranscribeView } from '../views/transcription/transcribe-view';
import { DomainView } from './domain-view';

/**
 * Every location of the page with the view it shows: the domain whose index exports it, the name
 * it is exported under, and the title its placeholder shows until then. The start view is part of
 * the first screen; the others load with their domain on first visit.
 */
export const ROUTES: readonly { path: string; domain: string; view: string; title: string }[] = [
  { path: '/editorial', domain: 'editorial', view: 'EditorialView', title: 'Editorial' },
  { path: '/editorial/:docId', domain: 'editorial', view: 'DocumentWorkspaceView', title: 'Document Workspace' },
  {
    path: '/editorial/:docId/segment/:segmentId',
    domain: 'editorial',
    view: 'SegmentEditorView',
    title: 'Segment Editor',
  },
  { path: '/results', domain: 'transcription', view: 'ResultsView', title: 'Results' },
  { path: '/results/:jobId', domain: 'transcription', view: 'ResultsView', title: 'Results' },
  { path: '/results/:serverId/:jobId', domain: 'transcription', view: 'ResultsView', title: 'Results' },
  { path: '/speakers', domain: 'transcription', view: 'SpeakersView', title: 'Speakers' },
  { path: '/search', domain: 'search', view: 'SearchView', title: 'Search' },
  { path: '/meetings', domain: 'meetings', view: 'MeetingsView', title: 'Meetings' },
  { path: '/meetings/:meetingId', domain: 'meetings', view: 'MeetingDetailView', title: 'Meeting Detail' },
  { path: '/meetings/:meetingId/roll-call', domain: 'meetings', view: 'RollCallView', title: 'Roll Call' },
  { path: '/meetings/:meetingId/voting', domain: 'meetings', view: 'VotingView', title: 'Voting' },
  { path: '/meetings/:meetingId/minutes', domain: 'meetings', view: 'MinutesView', title: 'Minutes' },
  { path: '/archive', domain: 'archive', view: 'ArchiveView', title: 'Archive' },
  { path: '/archive/:meetingId', domain: 'archive', view: 'ArchiveMeetingView', title: 'Archive Meeting' },
  { path: '/settings', domain: 'settings', view: 'SettingsView', title: 'Settings' },
];

/**
 * Route patterns match exactly: case counts and a trailing slash makes another path, so
 * `/RESULTS` and `/results/` are no route (the default parser would take both for `/results`).
 */
export function exactRoute(route: string, loose?: boolean): { pattern: RegExp; keys: string[] } {
  const keys: string[] = [];
  const parts = route.startsWith('/') ? route.split('/').slice(1) : route.split('/');
  const body = parts
    .map((part) => {
      if (part === '*') {
        keys.push('*');
        return '/(.*)';
      }
      if (part.startsWith(':')) {
        keys.push(part.slice(1));
        return '/([^/]+)';
      }
      return '/' + part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('');
  return { keys, pattern: new RegExp(`^${body}${loose ? '(?=$|/)' : '$'}`) };
}

/** A path no route matches goes to the start view, replacing itself. */
export function Routes() {
  return (
    <Switch>
      <Route path="/">
        <TranscribeView />
      </Route>
      {ROUTES.map(({ path, domain, view, title }) => (
        <Route key={path} path={path}>
          <DomainView domain={domain} view={view} title={title} />
        </Route>
      ))}
      <Route>
        <Redirect to="/" replace />
      </Route>
    </Switch>
  );
}
