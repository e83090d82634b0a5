// The views of this domain, loaded on first visit.
export { EditorialView } from './document-list-view';
export { DocumentWorkspaceView } from './document-workspace';
export { SegmentEditorView } from './segment-editor/segment-editor-view';
