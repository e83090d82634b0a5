import { render } from 'preact';
import './frame/theme.css';
import { App } from './frame/app';

render(<App />, document.getElementById('root')!);
