// The views of the meetings domain, as the route table loads them.
export { MeetingDetailView } from './meeting-detail-view';
export { MeetingsView } from './meetings-view';
export { RollCallView } from './roll-call-view';
export { VotingView } from './voting-view';
export { MinutesView } from './minutes-view';
