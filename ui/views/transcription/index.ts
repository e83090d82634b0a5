// The views of this domain that load on first visit (Transcribe is part of the first screen).
export { ResultsView } from './results-view';
export { SpeakersView } from './speakers-view';
