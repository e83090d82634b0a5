import { Redirect, Route, Switch } from 'wouter-preact';
import { TranscribeView } from '../views/transcription/transcribe-view';
import { DomainView } from './domain-view';
import type { Domain, ViewOf } from './domains';

/** A location and the view it shows: the domain whose index exports it and the name it has there. */
export type DomainRoute = { [D in Domain]: { path: string; domain: D; view: ViewOf<D> } }[Domain];

/**
 * Every location of the page with the view it shows. The start view is part of the first screen;
 * the others load with their domain on first visit. A view its domain does not export is a type
 * error here.
 */
export const ROUTES: readonly DomainRoute[] = [
  { path: '/editorial', domain: 'editorial', view: 'EditorialView' },
  { path: '/editorial/:docId', domain: 'editorial', view: 'DocumentWorkspaceView' },
  { path: '/editorial/:docId/segment/:segmentId', domain: 'editorial', view: 'SegmentEditorView' },
  { path: '/results', domain: 'transcription', view: 'ResultsView' },
  { path: '/results/:jobId', domain: 'transcription', view: 'ResultsView' },
  { path: '/results/:serverId/:jobId', domain: 'transcription', view: 'ResultsView' },
  { path: '/speakers', domain: 'transcription', view: 'SpeakersView' },
  { path: '/search', domain: 'search', view: 'SearchView' },
  { path: '/meetings', domain: 'meetings', view: 'MeetingsView' },
  { path: '/meetings/:meetingId', domain: 'meetings', view: 'MeetingDetailView' },
  { path: '/meetings/:meetingId/roll-call', domain: 'meetings', view: 'RollCallView' },
  { path: '/meetings/:meetingId/voting', domain: 'meetings', view: 'VotingView' },
  { path: '/meetings/:meetingId/minutes', domain: 'meetings', view: 'MinutesView' },
  { path: '/archive', domain: 'archive', view: 'ArchiveView' },
  { path: '/archive/:meetingId', domain: 'archive', view: 'ArchiveMeetingView' },
  { path: '/settings', domain: 'settings', view: 'SettingsView' },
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
      {ROUTES.map(({ path, domain, view }) => (
        <Route key={path} path={path}>
          <DomainView domain={domain} view={view} />
        </Route>
      ))}
      <Route>
        <Redirect to="/" replace />
      </Route>
    </Switch>
  );
}
