// The views of the archive domain, as the route table loads them.
export { ArchiveMeetingView } from './archive-meeting-view';
export { ArchiveView } from './archive-view';
