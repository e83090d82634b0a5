import { Redirect, Route, Switch } from 'wouter-preact';
import { ResultsView } from '../views/transcription/results-view';
import { SpeakersView } from '../views/transcription/speakers-view';
import { TranscribeView } from '../views/transcription/transcribe-view';
import { MeetingDetailView, MeetingsView, MinutesView, RollCallView, VotingView } from '../views/meetings';
import { SearchView } from '../views/search';
import { ArchiveMeetingView, ArchiveView } from '../views/archive';
import { Placeholder } from './placeholder';

/** Every location of the page; a path no route matches goes to the start view, replacing itself. */
export function Routes() {
  return (
    <Switch>
      <Route path="/"><TranscribeView /></Route>
      <Route path="/editorial"><Placeholder name="Editorial" /></Route>
      <Route path="/editorial/:docId"><Placeholder name="Document Workspace" /></Route>
      <Route path="/editorial/:docId/segment/:segmentId"><Placeholder name="Segment Editor" /></Route>
      <Route path="/results"><ResultsView /></Route>
      <Route path="/results/:jobId"><ResultsView /></Route>
      <Route path="/speakers"><SpeakersView /></Route>
      <Route path="/search"><SearchView /></Route>
      <Route path="/meetings"><MeetingsView /></Route>
      <Route path="/meetings/:meetingId"><MeetingDetailView /></Route>
      <Route path="/meetings/:meetingId/roll-call"><RollCallView /></Route>
      <Route path="/meetings/:meetingId/voting"><VotingView /></Route>
      <Route path="/meetings/:meetingId/minutes"><MinutesView /></Route>
      <Route path="/archive"><ArchiveView /></Route>
      <Route path="/archive/:meetingId"><ArchiveMeetingView /></Route>
      <Route path="/settings"><Placeholder name="Settings" /></Route>
      <Route><Redirect to="/" replace /></Route>
    </Switch>
  );
}
